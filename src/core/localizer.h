// Localizer: the texts the native side shows itself (message boxes, tray balloons, the simple
// launcher window) in the twelve languages of the launcher, with an English fallback.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace varnok::core {

class Localizer {
 public:
  // Language code -> key -> UTF-8 text. A "\n" in a text is a line break; "{path}" a placeholder.
  using Texts = std::map<std::string, std::string>;
  using Table = std::map<std::string, Texts>;

  // The native string table, built once on first use and never changed.
  static const Table& table();

  // The twelve language codes, "en" first. The page and the settings use the same codes.
  static const std::vector<std::string>& languageCodes();
  static bool isLanguageCode(const std::string& code);

  // Maps a locale name as the environment gives it ("pt_BR.UTF-8", "de_DE@euro", "fr") by its
  // language part: "pt_BR" for Brazilian Portuguese, "pt" for every other Portuguese locale,
  // "" for a language the launcher does not speak (and for "C" / "POSIX").
  static std::string languageFromLocale(const std::string& locale);

  // The language of native texts: the stored one when the user picked it, else the session's
  // locale, else the stored one when it is known, else "en". Not cached: the settings may change.
  static std::string selectLanguage(const std::string& storedLanguage, bool chosenByUser,
                                    const std::string& uiLocale);

  // The text of `key` in `language` (unknown language or missing key: English; unknown key: "").
  // The first "{path}" is replaced by `path`; an empty path just removes the placeholder.
  static std::string lookup(const std::string& key, const std::string& language,
                            const std::string& path);

  // lookup() in the language selectLanguage() gives for these settings and locale.
  static std::string nativeText(const std::string& key, const std::string& path,
                                const std::string& storedLanguage, bool chosenByUser,
                                const std::string& uiLocale);
};

}  // namespace varnok::core
