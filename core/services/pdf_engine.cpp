/*
 * Runs the platform's check for the engine file on exe_dir's folder.
 */
#include "core/services/pdf_engine.hpp"

#include "core/config/settings.hpp"

namespace kovra {

bool pdf_engine_present() { return pdf_engine_present_in(exe_dir()); }

}  // namespace kovra
