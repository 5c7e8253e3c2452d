#pragma once
// Pieces of the program that bring many libraries of their own (image conversion) are built as
// modules and opened only when first needed, so that starting the window does not load them.
#include <string>
#include <string_view>

namespace quintaro {

// The address of `symbol` in the module file `file_name`, opened once and kept open. The module is
// looked for beside the running program (a build tree, a test), then in ../lib/quintaro from the
// program's folder (an installed program, whatever the prefix), then by the system's own search.
// A missing or broken module (or one without `symbol`) is an AppError of kind LocalFile that says
// what cannot be done (`what`: "read media headers"), names the module and the loader's reason,
// and asks for a reinstall.
void* module_symbol(std::string_view file_name, const char* symbol, std::string_view what);

// The path of another program of this installation: beside the running program, then in
// ../lib/quintaro from its folder. Never the working folder nor PATH. Empty when it is in neither.
std::string companion_program(std::string_view file_name);

}  // namespace quintaro
