#include "core/localizer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

using varnok::core::Localizer;

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aaa" holds
// "aa" twice. "{path}" cannot overlap itself, so its count is exact.
size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::string kEnReminderTitle = "Your daily gift is ready";
const std::string kDeReminderTitle = "Dein tägliches Geschenk ist bereit";
// The two Portuguese titles differ in wording, so a mix-up of "pt" and "pt_BR" fails the tests
// that use them.
const std::string kPtReminderTitle = "O teu presente diário está pronto";
const std::string kPtBrReminderTitle = "Seu presente diário está pronto";

}  // namespace

TEST(Localizer, EveryLanguageHasEveryEnglishKeyAndItsPlaceholders) {
  const auto& table = Localizer::table();
  const auto& codes = Localizer::languageCodes();
  ASSERT_EQ(codes.size(), 12u);
  EXPECT_EQ(codes.front(), "en");
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), codes.size());
  ASSERT_EQ(table.size(), codes.size());

  const auto& english = table.at("en");
  EXPECT_EQ(english.size(), 32u);
  for (const auto& code : codes) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(table.count(code));
    const auto& texts = table.at(code);
    EXPECT_EQ(texts.size(), english.size());
    for (const auto& [key, englishText] : english) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(texts.count(key));
      const std::string& text = texts.at(key);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(countOf(text, "{path}"), countOf(englishText, "{path}"));
      // Line breaks are real ones, not an escape left in the text.
      EXPECT_EQ(text.find("\\n"), std::string::npos);
    }
  }
}

TEST(Localizer, NoTextSendsThePlayerToWindows) {
  // "PC" as a word (as in "this PC") and "Windows" name what a Linux player does not have.
  auto namesPc = [](const std::string& text) {
    for (auto at = text.find("PC"); at != std::string::npos; at = text.find("PC", at + 1)) {
      const bool wordStart = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
      const bool wordEnd = at + 2 >= text.size() || !std::isalnum(static_cast<unsigned char>(text[at + 2]));
      if (wordStart && wordEnd) return true;
    }
    return false;
  };
  for (const auto& [language, texts] : Localizer::table()) {
    for (const auto& [key, text] : texts) {
      EXPECT_FALSE(namesPc(text)) << language << "/" << key << ": " << text;
      EXPECT_EQ(text.find("Windows"), std::string::npos) << language << "/" << key << ": " << text;
    }
  }
}

TEST(Localizer, ExactTexts) {
  struct Case {
    const char* language;
    const char* key;
    std::string text;
  };
  const Case cases[] = {
      {"en", "reminder_title", kEnReminderTitle},
      {"en", "sm_install_ask",
       "Install Varnok into this folder?\n\n/home/ana/Varnok\n\nYes: install here.\nNo: choose "
       "another folder.\nCancel: quit."},
      {"de", "crash_balloon_title", "Ein Varnok-Fenster ist abgestürzt"},
      {"pt_BR", "reminder_title", kPtBrReminderTitle},
      {"tr", "sm_exit", "Çıkış"},
      {"hu", "splash_later", "Később"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + "/" + c.key);
    EXPECT_EQ(Localizer::lookup(c.key, c.language, "/home/ana/Varnok"), c.text);
  }
}

TEST(Localizer, LanguageFromLocale) {
  // Encoding and "@" suffixes are dropped, and "-" counts as "_". A region without its own texts
  // falls back to the bare language, so "de_AT.UTF-8" gives "de", while "pt_BR" stays whole. An
  // empty result means that no language matched.
  const std::pair<std::string, std::string> cases[] = {
      {"pt_BR.UTF-8", "pt_BR"}, {"pt_PT", "pt"},     {"pt", "pt"},       {"pt_BR@x", "pt_BR"},
      {"de_AT.UTF-8", "de"},    {"de_DE@euro", "de"}, {"fr", "fr"},      {"tr_TR", "tr"},
      {"en_US.UTF-8", "en"},    {"pt-BR", "pt_BR"},   {"ja_JP", ""},     {"C", ""},
      {"C.UTF-8", ""},          {"POSIX", ""},        {"", ""},          {"_BR", ""},
  };
  for (const auto& [locale, language] : cases) {
    EXPECT_EQ(Localizer::languageFromLocale(locale), language) << locale;
  }
}

TEST(Localizer, SelectLanguage) {
  struct Case {
    const char* stored;
    bool chosen;
    const char* locale;
    const char* language;
  };
  // The order of precedence is a known language the user chose, then the locale, then a known
  // stored language, then English. For {"xx", true, "C"} the choice is unknown, "C" names no
  // language and the stored "xx" fails again, which leaves "en".
  const Case cases[] = {
      {"en", false, "pt_BR.UTF-8", "pt_BR"},  // the locale beats the default stored "en"
      {"en", false, "pt_PT.UTF-8", "pt"},
      {"de", false, "ja_JP.UTF-8", "de"},     // unknown locale: the stored language
      {"xx", false, "ja_JP.UTF-8", "en"},     // neither known: English
      {"fr", true, "de_DE.UTF-8", "fr"},      // the user's own choice wins
      {"xx", true, "de_DE.UTF-8", "de"},      // an unknown choice falls through to the locale
      {"xx", true, "C", "en"},
      {"it", true, "C", "it"},
      {"pt_BR", false, "C", "pt_BR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Localizer::selectLanguage(c.stored, c.chosen, c.locale), c.language)
        << c.stored << " chosen=" << c.chosen << " locale=" << c.locale;
  }
}

TEST(Localizer, NativeTextUsesTheSelectedLanguage) {
  EXPECT_EQ(Localizer::nativeText("reminder_title", "", "en", false, "pt_BR.UTF-8"),
            kPtBrReminderTitle);
  EXPECT_EQ(Localizer::nativeText("reminder_title", "", "en", false, "pt_PT.UTF-8"),
            kPtReminderTitle);
  EXPECT_EQ(Localizer::nativeText("reminder_title", "", "de", false, "ja_JP"), kDeReminderTitle);
  EXPECT_EQ(Localizer::nativeText("reminder_title", "", "xx", false, "ja_JP"), kEnReminderTitle);
}

TEST(Localizer, LookupFallsBackToEnglishThenEmpty) {
  EXPECT_EQ(Localizer::lookup("reminder_title", "xx", ""), kEnReminderTitle);
  EXPECT_EQ(Localizer::lookup("reminder_title", "", ""), kEnReminderTitle);
  EXPECT_EQ(Localizer::lookup("no_such_key", "de", ""), "");
  EXPECT_EQ(Localizer::lookup("no_such_key", "xx", "/some/path"), "");
}

TEST(Localizer, PathPlaceholder) {
  const std::string withPath = Localizer::lookup("un_failed", "en", "/home/ana/Varnok");
  EXPECT_EQ(withPath,
            "Some files could not be deleted because they are in use. Restart your computer and "
            "uninstall again, or delete this folder yourself:\n/home/ana/Varnok");
  // The way out it offers is one this system has, in every language.
  for (const auto& [language, texts] : Localizer::table()) {
    EXPECT_EQ(texts.at("un_failed").find("Windows"), std::string::npos) << language;
    // The table holds the raw texts; the path is filled in by lookup, so the placeholder must
    // still be here.
    EXPECT_NE(texts.at("un_failed").find("{path}"), std::string::npos) << language;
  }

  const std::string empty = Localizer::lookup("un_confirm", "de", "");
  EXPECT_EQ(empty.find("{path}"), std::string::npos);
  // "{path}" is 6 bytes long, so an empty path must shorten the text by exactly that much: one
  // placeholder removed and nothing put in its place.
  EXPECT_EQ(empty.size() + 6, Localizer::table().at("de").at("un_confirm").size());

  // A path that itself reads "{path}" is put in once, not expanded again.
  EXPECT_EQ(countOf(Localizer::lookup("un_kept", "ro", "/x/{path}"), "/x/{path}"), 1u);
  // Texts without a placeholder ignore the path.
  EXPECT_EQ(Localizer::lookup("sm_play", "en", "/home/ana"), "PLAY");
}
