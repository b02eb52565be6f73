#include "platform/linux/webkit_page_scripts.h"

namespace varnok::platform::linux_layer {

// The event that carries a message from the page world to the private world. The page world
// is the launcher page itself; what the private world trusts is decided natively.
#define VARNOK_BRIDGE_EVENT "varnok-bridge"

std::string pageShimScript() {
  return R"JS((function () {
  var chrome = window.chrome || (window.chrome = {});
  if (chrome.webview) return;
  chrome.webview = {
    postMessage: function (message) {
      var text = JSON.stringify(message);
      if (typeof text !== 'string') return;
      document.dispatchEvent(new CustomEvent(')JS" VARNOK_BRIDGE_EVENT R"JS(', { detail: text }));
    }
  };
})();)JS";
}

std::string renderingScript(bool software) {
  // At document start the root element may not be parsed yet; it is marked as soon as it is.
  return std::string(R"JS((function () {
  var rendering = ')JS") + (software ? "software" : "hardware") + R"JS(';
  function mark() {
    if (!document.documentElement) return false;
    document.documentElement.dataset.rendering = rendering;
    return true;
  }
  if (mark()) return;
  new MutationObserver(function (changes, observer) { if (mark()) observer.disconnect(); })
    .observe(document, { childList: true });
})();)JS";
}

std::string bridgeWorldScript() {
  // WebKitGTK drops app-region from style sheets and computed styles, so the declarations are
  // read from the page's own style text as well: inline style attributes and <style> rules,
  // matched by selector. "no-drag" on the way up from the pressed element wins.
  return R"JS((function () {
  var handler = window.webkit.messageHandlers[')JS" + std::string(kBridgeHandler) + R"JS('];
  function post(kind, data) {
    handler.postMessage({ origin: location.origin, kind: kind, data: data });
  }
  document.addEventListener(')JS" VARNOK_BRIDGE_EVENT R"JS(', function (e) {
    if (typeof e.detail === 'string') post('message', e.detail);
  }, true);

  var declaration = /(?:^|[;{\s])(?:-webkit-)?app-region\s*:\s*(no-drag|drag)\b/;
  function declared(text) {
    var m = declaration.exec(text || '');
    return m ? m[1] : '';
  }
  function styleRules() {
    var rules = [], styles = document.querySelectorAll('style');
    for (var i = 0; i < styles.length; i++) {
      var css = (styles[i].textContent || '').replace(/\/\*[\s\S]*?\*\//g, '');
      var rule = /([^{}]+)\{([^{}]*)\}/g, m;
      while ((m = rule.exec(css))) {
        var region = declared(m[2]);
        if (region) rules.push({ selector: m[1].trim(), region: region });
      }
    }
    return rules;
  }
  function regionOf(el, rules) {
    var style = getComputedStyle(el);
    var region = style.getPropertyValue('app-region') || style.getPropertyValue('-webkit-app-region');
    if (region === 'drag' || region === 'no-drag') return region;
    if (el.hasAttribute('data-no-drag')) return 'no-drag';
    if (el.hasAttribute('data-drag')) return 'drag';
    region = declared(el.getAttribute('style'));
    if (region) return region;
    for (var i = 0; i < rules.length; i++) {
      try {
        if (el.matches(rules[i].selector) && (region = rules[i].region) === 'no-drag') break;
      } catch (e) {}
    }
    return region;
  }
  document.addEventListener('mousedown', function (e) {
    // A double press is the second half of a double-click, which must not maximise or move.
    if (!e.isTrusted || e.button !== 0 || e.detail >= 2) return;
    var rules = styleRules();
    for (var el = e.target; el && el.nodeType === 1; el = el.parentElement) {
      var region = regionOf(el, rules);
      if (region === 'no-drag') return;
      if (region === 'drag') { post('drag', ''); return; }
    }
  }, true);
})();)JS";
}

#undef VARNOK_BRIDGE_EVENT

}  // namespace varnok::platform::linux_layer
