// Makes every run end with exactly one result line on standard output, also
// when the recogniser prints, hangs or crashes.
#pragma once

namespace mirn::vision_ocr::guard {

// Keeps a private duplicate of standard output for the result line and
// points descriptor 1 at standard error, so whatever a library prints lands
// there. Returns the private descriptor (-1 when there was no output).
int take_standard_output();

// From now on a run that outlives seconds, or ends in SIGSEGV, SIGBUS,
// SIGFPE, SIGILL or SIGABRT, writes its failure line on out and exits 0.
void arm(int out, unsigned seconds);

// Stops the time limit and takes the right to write the one line; false
// when a handler has written it already.
bool claim_line();

}  // namespace mirn::vision_ocr::guard
