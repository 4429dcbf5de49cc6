// Placeholder until this module is built.
#include "app/image_file.h"

#include "app/file.h"
#include <cstdlib>

namespace vortane {

int open_image_file(std::unique_ptr<File>&) { std::abort(); }
std::unique_ptr<File> create_image_file(const std::string&) { std::abort(); }
void delete_file_and_exit(std::unique_ptr<File>&, const std::string&, int) { std::abort(); }

}  // namespace vortane
