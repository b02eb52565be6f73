#include "core/localizer.h"

#include <algorithm>

#include "base/ascii_case.h"

namespace varnok::core {

namespace {

const std::string kFallbackLanguage = "en";
const std::string kPathPlaceholder = "{path}";

// The text of `key` in one language's map, or nullptr.
const std::string* findText(const Localizer::Table& table, const std::string& language,
                            const std::string& key) {
  const auto texts = table.find(language);
  if (texts == table.end()) return nullptr;
  const auto text = texts->second.find(key);
  return text == texts->second.end() ? nullptr : &text->second;
}

}  // namespace

const std::vector<std::string>& Localizer::languageCodes() {
  static const std::vector<std::string> kCodes = {"en", "ro", "de", "es", "fr", "it",
                                                  "pt", "pt_BR", "pl", "cs", "hu", "tr"};
  return kCodes;
}

bool Localizer::isLanguageCode(const std::string& code) {
  const auto& codes = languageCodes();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string Localizer::languageFromLocale(const std::string& locale) {
  // language[_territory][.codeset][@modifier]; "pt-BR" is accepted as well.
  const std::string head = locale.substr(0, locale.find_first_of(".@"));
  const auto split = head.find_first_of("_-");
  const std::string language = base::lowerAscii(head.substr(0, split));
  const std::string territory =
      split == std::string::npos ? std::string() : base::lowerAscii(head.substr(split + 1));

  if (language == "pt") return territory == "br" ? "pt_BR" : "pt";
  // Every other code of the table is a bare language; "c" and "posix" are none of them.
  return isLanguageCode(language) ? language : "";
}

std::string Localizer::selectLanguage(const std::string& storedLanguage, bool chosenByUser,
                                      const std::string& uiLocale) {
  if (chosenByUser && isLanguageCode(storedLanguage)) return storedLanguage;
  // The session's language wins over a stored one the user never picked (such as the default).
  std::string fromLocale = languageFromLocale(uiLocale);
  if (!fromLocale.empty()) return fromLocale;
  return isLanguageCode(storedLanguage) ? storedLanguage : kFallbackLanguage;
}

std::string Localizer::lookup(const std::string& key, const std::string& language,
                              const std::string& path) {
  // An unknown language and a key missing in a known one both fall back to English.
  const std::string* found = findText(table(), language, key);
  if (!found) found = findText(table(), kFallbackLanguage, key);
  if (!found) return "";

  std::string text = *found;
  const auto at = text.find(kPathPlaceholder);
  if (at != std::string::npos) text.replace(at, kPathPlaceholder.size(), path);
  return text;
}

std::string Localizer::nativeText(const std::string& key, const std::string& path,
                                  const std::string& storedLanguage, bool chosenByUser,
                                  const std::string& uiLocale) {
  return lookup(key, selectLanguage(storedLanguage, chosenByUser, uiLocale), path);
}

}  // namespace varnok::core
