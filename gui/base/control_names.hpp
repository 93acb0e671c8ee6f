// How a screen folder's list of control names becomes code. Each folder's `*_controls.hpp`
// writes its names as one X-macro list, `X(screen, name, number)`, and makes them the
// enumerators of `ctl::screen` with KOVRA_CONTROL_ENUM; control_ids.hpp joins the lists.
//
//   #define KOVRA_RESULT_CONTROLS(X) X(result, heading, 601) X(result, text, 602)
//   namespace ctl { KOVRA_CONTROL_ENUM(result, KOVRA_RESULT_CONTROLS) }   // ctl::result::text
#pragma once

#include "gui/base/geometry.hpp"

#define KOVRA_CONTROL_ENUMERATOR(screen, name, number) name = number,
#define KOVRA_CONTROL_ENUM(screen, list)                  \
  namespace screen {                                      \
  enum Id : ControlId { list(KOVRA_CONTROL_ENUMERATOR) }; \
  }
// A list's names as array elements: {KOVRA_RESULT_CONTROLS(KOVRA_CONTROL_ID)}.
#define KOVRA_CONTROL_ID(screen, name, number) ctl::screen::name,
