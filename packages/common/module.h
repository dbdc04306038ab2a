// Plug-in modules of the engine. The heavy libraries (image decoding, PDF
// objects) live in shared objects that are opened at the first call that
// needs them, so that every other command starts without loading them.
// A module lies in lib/mirn/ beside the program's bin/ folder, in the build
// tree and in the installed layout alike.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mirn::module {

// <folder of the program>/../lib/mirn/<file>
std::filesystem::path module_path(std::string_view file);

// Opens the module on first use (once per process; it stays loaded) and
// returns its symbol. nullptr when the module or the symbol cannot be had,
// with the loader's reason in *reason.
void* symbol(std::string_view file, const char* name, std::string* reason);

}  // namespace mirn::module
