// The word lists built into the program: UTF-8 texts of lines ended by CR LF. Their contents are
// the files in core/services/data, which scripts/make-word-lists.py derives (the passphrase
// words, from Debian's Polish dictionary) and checks (the hand-written phrase lists, whose
// subjects and objects carry a gender tag: "kocię|n").
#pragma once

#include <string_view>

namespace kovra {

// 2,048 Polish words of 4 to 8 letters a-z, in alphabetical order.
std::string_view embedded_words_text();

// The Polish phrase generator's five lists of 256 lines each.
std::string_view embedded_phrase_adjectives_text();  // masculine nominative, ending in y or i
std::string_view embedded_phrase_subjects_text();    // tagged nouns
std::string_view embedded_phrase_verbs_text();       // third person singular, present
std::string_view embedded_phrase_objects_text();     // tagged nouns
std::string_view embedded_phrase_places_text();      // phrases with a preposition

}  // namespace kovra
