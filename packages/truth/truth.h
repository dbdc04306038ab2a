// The truth package's public interface. The model's unguarded file writer
// (truth/gedcom_raw.h) is deliberately not part of it.
#pragma once

#include "truth/gedcom.h"       // IWYU pragma: export
#include "truth/truth_store.h"  // IWYU pragma: export
