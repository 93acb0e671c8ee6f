// The `--pdf-preview-worker` role: loads the PDF engine from beside the program, lowers its own
// rights, serves the one request on standard input and writes the one reply on standard output.
//
//   case ProcessRole::PdfPreviewWorker: return pdf_preview_worker_main();
#pragma once

namespace kovra::gui {

// The process's exit code: 0 after a reply, 2 for a request without version 1, 3 when the
// reply could not be written, 70 after an internal fault (also from a terminate handler).
int pdf_preview_worker_main();

}  // namespace kovra::gui
