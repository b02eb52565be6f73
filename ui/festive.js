// Seasonal effects of the launcher page. The page calls festiveStart(host, config, "launcher")
// whenever the festive configuration changes and keeps the running engine in festiveEngine.
// The drawing engine is not here yet: festiveStart only stops a running engine and starts
// nothing, so the "festive" container stays empty.
(function () {
  'use strict';
  window.festiveEngine = null;
  window.festiveStart = function (host, config, profile) {
    if (window.festiveEngine && typeof window.festiveEngine.destroy === 'function') {
      window.festiveEngine.destroy();
    }
    window.festiveEngine = null;
    if (!host || !config || !config.event) return undefined;
    void profile;
    return undefined;
  };
})();
