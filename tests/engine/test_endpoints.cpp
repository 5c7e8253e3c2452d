// The service addresses a run and every check carry: the public ones unless the environment
// replaces them. No thread runs while these tests change the environment.
#include <gtest/gtest.h>
#include <stdlib.h>  // setenv, unsetenv

#include "engine/endpoints.h"

namespace quintaro {
namespace {

TEST(Endpoints, EnvironmentReplacesAnAddressWithoutItsTrailingSlashes) {
    ::setenv("QUINTARO_TELEGRAM_API", "http://127.0.0.1:9/tg//", 1);
    ::setenv("QUINTARO_X_API", "", 1);  // empty: the public address stays
    ::setenv("QUINTARO_GRAPH_VIDEO_API", "http://127.0.0.1:9/video/", 1);
    const Endpoints endpoints = endpoints_from_environment();
    ::unsetenv("QUINTARO_TELEGRAM_API");
    ::unsetenv("QUINTARO_X_API");
    ::unsetenv("QUINTARO_GRAPH_VIDEO_API");

    EXPECT_EQ(endpoints.telegram, "http://127.0.0.1:9/tg");
    EXPECT_EQ(endpoints.x, "https://api.x.com");
    EXPECT_EQ(endpoints.graph, "https://graph.facebook.com");
    EXPECT_EQ(endpoints.graph_video, "http://127.0.0.1:9/video");
    EXPECT_EQ(endpoints_from_environment().graph_video, "https://graph-video.facebook.com");
    EXPECT_EQ(endpoints_from_environment().telegram, "https://api.telegram.org");
}

}  // namespace
}  // namespace quintaro
