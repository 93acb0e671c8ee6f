/*
 * Maps each process mitigation to its Polish display label.
 */
#include "core/system/process_mitigations.hpp"

namespace kovra {

// There is no default case, so a compiler can warn when a new enumerator lacks a label. The final
// return is reached only by a value outside the enumeration.
std::string_view mitigation_label(ProcessMitigation mitigation) {
  switch (mitigation) {
    case ProcessMitigation::LocalSystemImagesOnly: return "biblioteki tylko z dysku lokalnego i najpierw z System32";
    case ProcessMitigation::StrictHandleChecks: return "scisla kontrola uchwytow";
    case ProcessMitigation::NoDynamicCode: return "zakaz kodu wykonywalnego tworzonego w pamieci";
    case ProcessMitigation::NoExtensionPoints: return "wylaczone punkty rozszerzen (AppInit, haki)";
    case ProcessMitigation::MicrosoftSignedOnly: return "tylko biblioteki podpisane przez Microsoft";
  }
  return "";
}

}  // namespace kovra
