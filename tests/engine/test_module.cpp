#include <gtest/gtest.h>

#include "engine/errors.h"
#include "engine/module.h"

namespace quintaro {
namespace {

TEST(Module, TheImagingModuleIsFoundBesideTheProgram) {
    EXPECT_NE(module_symbol("libquintaro_imaging.so", "quintaro_make_instagram_jpeg", "images"), nullptr);
}

// A broken install: what cannot be done, which module, the loader's reason, and what to do.
TEST(Module, AMissingModuleOrEntryIsAClearError) {
    const struct {
        const char* file;
        const char* symbol;
        const char* reason_part;  // of the loader's reason, in brackets
    } cases[] = {
        {"libquintaro_nothing_here.so", "entry", "libquintaro_nothing_here.so"},
        {"libquintaro_imaging.so", "no_such_entry", "no_such_entry"},
    };
    for (const auto& c : cases) {
        try {
            module_symbol(c.file, c.symbol, "make the Instagram JPEG copy");
            ADD_FAILURE() << c.file << " " << c.symbol;
        } catch (const AppError& error) {
            const std::string message = error.what();
            const std::string start =
                "Cannot make the Instagram JPEG copy: the module " + std::string(c.file) + " is missing or broken (";
            EXPECT_EQ(message.rfind(start, 0), 0u) << message;
            EXPECT_NE(message.find(c.reason_part, start.size()), std::string::npos) << message;
            EXPECT_TRUE(message.ends_with("). Reinstall Quintaro.")) << message;
            EXPECT_EQ(error.kind(), FailureKind::LocalFile) << message;
        }
    }
}

}  // namespace
}  // namespace quintaro
