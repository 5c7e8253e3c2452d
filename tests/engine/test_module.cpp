#include <gtest/gtest.h>

#include "engine/errors.h"
#include "engine/module.h"

namespace quintaro {
namespace {

TEST(Module, TheImagingModuleIsFoundBesideTheProgram) {
    EXPECT_NE(module_symbol("libquintaro_imaging.so", "quintaro_make_instagram_jpeg", "images"), nullptr);
}

TEST(Module, AMissingModuleOrEntryIsAClearError) {
    const struct {
        const char* file;
        const char* symbol;
        const char* message_part;
    } cases[] = {
        {"libquintaro_nothing_here.so", "entry", "The module for images (libquintaro_nothing_here.so) could not be loaded"},
        {"libquintaro_imaging.so", "no_such_entry", "has no no_such_entry"},
    };
    for (const auto& c : cases) {
        try {
            module_symbol(c.file, c.symbol, "images");
            ADD_FAILURE() << c.file << " " << c.symbol;
        } catch (const AppError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace quintaro
