// The translation rows: "Polish key": [English, German, French, Czech]. Keys keep their "{0}"
// placeholders; menu captions are stored without their accelerator.
#include "core/base/i18n.hpp"

namespace kovra {

namespace {

constexpr std::string_view kTranslations = R"json({
"Nieprawidłowe hasło.": ["Incorrect password.", "Falsches Passwort.", "Mot de passe incorrect.", "Nesprávné heslo."],
"Zasady stanowiska:": ["Workstation policy:", "Arbeitsplatzrichtlinie:", "Stratégie du poste :", "Zásady pracoviště:"],
"… i jeszcze {0}": ["… and {0} more", "… und {0} weitere", "… et {0} de plus", "… a dalších {0}"],
"Otwórz archiwum…": ["Open archive…", "Archiv öffnen…", "Ouvrir une archive…", "Otevřít archiv…"]
})json";

}  // namespace

std::string_view embedded_translations() { return kTranslations; }

}  // namespace kovra
