#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/errors.h"
#include "publishing/validation.h"
#include "tests/support/locale_guard.h"

namespace quintaro {
namespace {

// A present handle for a service the tests never call.
YouTubeServiceHandle connected_youtube() {
    static int anchor = 0;
    return YouTubeServiceHandle(std::shared_ptr<void>(), reinterpret_cast<YouTubeService*>(&anchor));
}

// Every network ticked and connected, two videos, Cloudinary filled in: passes every check.
ValidationInput ready_input() {
    ValidationInput in;
    for (const Network network : ALL_NETWORKS) in.platforms.tick(network);
    in.media_files = {"/m/a.mp4", "/m/b.mov"};
    in.common_caption = "  Hello\n";
    const ManagedMetaAccount page{"11", "Shop", "page-token", "ig1", "shop_ig"};
    in.meta.pages = {ManagedMetaAccount{"10", "Other", "t", "", ""}, page};
    in.meta.page_choice = page.display_name();
    in.linkedin.organizations = {{"urn:li:organization:5", "Org"}};
    in.linkedin.org_choice = "Org (urn:li:organization:5)";
    in.x.user = XUser{"ann", "1", "Ann"};
    in.pinterest.boards = {{"b1", "Board"}, {"b2", "Other"}};
    in.pinterest.board_choice = "Other (b2)";
    in.reddit.subreddits = {{"pics", "Pictures"}};
    in.reddit.sub_choice = "r/pics - Pictures - and more";
    in.telegram.validated = true;
    in.mastodon.profile = MastodonProfile{"ann", "m.example"};
    in.youtube.service = connected_youtube();
    in.cloud = {"demo", "key", "secret"};
    return in;
}

void only(ValidationInput& in, std::initializer_list<std::string_view> keys) {
    in.platforms = {};
    for (const std::string_view key : keys) in.platforms.tick(*network_from_key(key));
}

std::string failure_of(const ValidationInput& in) {
    try {
        validate_and_build(in);
    } catch (const AppError& error) {
        return error.what();
    }
    return "(passed)";
}

struct FailureCase {
    const char* name;
    std::function<void(ValidationInput&)> change;
    const char* message;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ValidationFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ValidationFailures, FirstFailedCheckGivesItsMessage) {
    ValidationInput in = ready_input();
    GetParam().change(in);
    EXPECT_EQ(failure_of(in), GetParam().message);
}

const char* const CLOUD_HINT =
    " need a Cloudinary account.\n\nFill in the cloud name, API key and API secret on the Cloudinary tab, or "
    "untick those platforms.";

INSTANTIATE_TEST_SUITE_P(
    Table, ValidationFailures,
    ::testing::Values(
        FailureCase{"Ready", [](ValidationInput&) {}, "(passed)"},
        FailureCase{"NoPlatform",
                    [](ValidationInput& in) {
                        in.platforms = {};
                        in.media_files.clear();
                    },
                    "Select at least one platform."},
        FailureCase{"NoMedia",
                    [](ValidationInput& in) {
                        in.media_files.clear();
                        in.youtube.service = nullptr;
                    },
                    "Choose a media folder and reload first."},
        FailureCase{"PerFileAllEmpty",
                    [](ValidationInput& in) {
                        in.caption_mode = CaptionMode::PerFile;
                        in.content_mode = ContentMode::Reel;
                        in.media_files.push_back("/m/c.jpg");
                    },
                    "You chose a different caption per file, but none of them have a caption yet.\n\n"
                    "Click a file in the media queue and type its caption, or switch to "
                    "\u201cOne caption for all\u201d."},
        FailureCase{"ReelWithImageEvenForTelegram",
                    [](ValidationInput& in) {
                        only(in, {"telegram"});
                        in.content_mode = ContentMode::Reel;
                        in.media_files.push_back("/m/c.jpg");
                        in.telegram.validated = false;
                    },
                    "Reel / Short mode only supports MP4/MOV/M4V video files."},
        FailureCase{"YouTubeWithImage",
                    [](ValidationInput& in) {
                        in.media_files.push_back("/m/c.PNG");
                        in.meta.page_choice.clear();
                    },
                    "YouTube cannot publish images. Remove image files or disable YouTube."},
        FailureCase{"NoPageChosen",
                    [](ValidationInput& in) {
                        only(in, {"instagram", "youtube"});
                        in.meta.page_choice.clear();
                        in.youtube.service = nullptr;
                    },
                    "Connect a Facebook Page first (Meta tab)."},
        FailureCase{"PageGone", [](ValidationInput& in) { in.meta.pages.pop_back(); },
                    "Selected Page not found \u2014 click 'Find My Pages' again."},
        FailureCase{"PageWithoutInstagram",
                    [](ValidationInput& in) {
                        in.meta.pages.back().ig_id.clear();
                        in.youtube.service = nullptr;
                    },
                    "The selected Page has no linked Instagram account. Link one in Facebook Page settings first."},
        FailureCase{"FacebookOnlyIgnoresInstagramLink",
                    [](ValidationInput& in) {
                        only(in, {"facebook"});
                        in.meta.pages.back().ig_id.clear();
                    },
                    "(passed)"},
        FailureCase{"YouTubeBeforeReddit",
                    [](ValidationInput& in) {
                        in.youtube.service = nullptr;
                        in.reddit.subreddits.clear();
                    },
                    "Connect YouTube first (OAuth client JSON + Connect YouTube)."},
        FailureCase{"LinkedIn",
                    [](ValidationInput& in) {
                        in.linkedin.organizations.clear();
                        in.x.user.reset();
                    },
                    "Connect LinkedIn first (token + Find My Pages)."},
        FailureCase{"X",
                    [](ValidationInput& in) {
                        in.x.user.reset();
                        in.pinterest.boards.clear();
                    },
                    "Connect X first (all four credentials + Connect X Account)."},
        FailureCase{"Pinterest",
                    [](ValidationInput& in) {
                        in.pinterest.boards.clear();
                        in.reddit.subreddits.clear();
                    },
                    "Connect Pinterest first (token + Find My Boards)."},
        FailureCase{"Reddit",
                    [](ValidationInput& in) {
                        in.reddit.subreddits.clear();
                        in.telegram.validated = false;
                    },
                    "Connect Reddit first (credentials + Find My Subreddits)."},
        FailureCase{"Telegram",
                    [](ValidationInput& in) {
                        in.telegram.validated = false;
                        in.mastodon.profile.reset();
                    },
                    "Test the Telegram connection first."},
        FailureCase{"Mastodon",
                    [](ValidationInput& in) {
                        in.mastodon.profile.reset();
                        in.cloud = {};
                    },
                    "Connect Mastodon first."},
        FailureCase{"UntickedNetworksNeedNoConnection",
                    [](ValidationInput& in) {
                        in = ValidationInput{};
                        in.platforms.tick(Network::Facebook);
                        in.media_files = {"/m/a.jpg"};
                        in.meta.pages = {ManagedMetaAccount{"1", "", "t", "", ""}};
                        in.meta.page_choice = " (1) | No linked Instagram";
                    },
                    "(passed)"},
        FailureCase{"CloudinaryReasons",
                    [](ValidationInput& in) {
                        in.cloud.api_secret = "   ";
                        in.content_mode = ContentMode::Reel;
                        in.delay_text = "abc";
                    },
                    "Instagram posts, Facebook Reels, Pinterest Pins, Reddit video posts (they need a cover image)"
                    " need a Cloudinary account.\n\nFill in the cloud name, API key and API secret on the "
                    "Cloudinary tab, or untick those platforms."},
        FailureCase{"FacebookPostNeedsNoCloudinary",
                    [](ValidationInput& in) {
                        only(in, {"facebook"});
                        in.cloud = {};
                    },
                    "(passed)"},
        FailureCase{"FacebookReelNeedsCloudinary",
                    [](ValidationInput& in) {
                        only(in, {"facebook"});
                        in.content_mode = ContentMode::Reel;
                        in.cloud.cloud_name.clear();
                    },
                    "Facebook Reels need a Cloudinary account.\n\nFill in the cloud name, API key and API secret "
                    "on the Cloudinary tab, or untick those platforms."},
        FailureCase{"RedditImagesNeedNoCloudinary",
                    [](ValidationInput& in) {
                        only(in, {"reddit"});
                        in.media_files = {"/m/a.jpg", "/m/b.webp"};
                        in.cloud = {};
                    },
                    "(passed)"},
        FailureCase{"RedditVideoNeedsCloudinary",
                    [](ValidationInput& in) {
                        only(in, {"reddit"});
                        in.media_files = {"/m/a.jpg", "/m/b.m4v"};
                        in.cloud.api_key.clear();
                    },
                    "Reddit video posts (they need a cover image) need a Cloudinary account.\n\nFill in the cloud "
                    "name, API key and API secret on the Cloudinary tab, or untick those platforms."},
        FailureCase{"Delay", [](ValidationInput& in) { in.delay_text = " abc "; },
                    "Delay must be a number of seconds."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(Validation, BuildsTheSettingsSnapshot) {
    ValidationInput in = ready_input();
    in.meta.graph_version = "  ";
    in.linkedin.version = " 202501 ";
    in.linkedin.token = " li ";
    in.x.api_key = " k ";
    in.x.api_secret = " ks ";
    in.x.token = " t ";
    in.x.token_secret = " ts ";
    in.pinterest.token = " pt ";
    in.reddit.client_id = " cid ";
    in.reddit.username = " user ";
    in.telegram.token = " 1:abc ";
    in.telegram.chat_id = " -100 ";
    in.mastodon.instance = " https://m.example ";
    in.mastodon.token = " mt ";
    in.youtube.privacy = Privacy::Unlisted;
    in.cloud = {" demo ", " key ", " secret "};
    in.delay_text = " 12.5 ";
    in.dry_run = false;

    const ValidationResult result = validate_and_build(in);
    ASSERT_EQ(result.jobs.size(), 2u);
    EXPECT_EQ(result.jobs[0].media_path, "/m/a.mp4");
    EXPECT_EQ(result.jobs[1].caption, "Hello");
    EXPECT_EQ(result.caption_note, std::nullopt);

    const RunSettings& s = result.settings;
    EXPECT_EQ(s.platforms.ticked_keys().size(), 9u);
    EXPECT_EQ(s.mode, ContentMode::Post);
    ASSERT_NE(s.meta.chosen_page(), nullptr);
    EXPECT_EQ(s.meta.chosen_page()->page_id, "11");
    EXPECT_EQ(s.meta.graph_version, "v26.0");
    EXPECT_EQ(s.linkedin.token, "li");
    EXPECT_EQ(s.linkedin.version, "202501");
    EXPECT_EQ(s.linkedin.chosen_org(), "urn:li:organization:5");
    EXPECT_EQ(s.x.api_key, "k");
    EXPECT_EQ(s.x.token_secret, "ts");
    EXPECT_EQ(s.pinterest.token, "pt");
    EXPECT_EQ(s.pinterest.chosen_board_id(), "b2");
    EXPECT_EQ(s.reddit.sign_in, in.reddit.sign_in) << "the run renews the window's sign-in";
    EXPECT_EQ(s.reddit.client_id, "cid");
    EXPECT_EQ(s.reddit.username, "user");
    EXPECT_EQ(s.reddit.chosen_subreddit(), "pics");
    EXPECT_EQ(s.telegram.token, "1:abc");
    EXPECT_EQ(s.telegram.chat_id, "-100");
    EXPECT_EQ(s.mastodon.instance, "https://m.example");
    EXPECT_EQ(s.mastodon.token, "mt");
    EXPECT_EQ(s.youtube.service, in.youtube.service);
    EXPECT_EQ(s.youtube.privacy, Privacy::Unlisted);
    EXPECT_EQ(s.cloud.cloud_name, "demo");
    EXPECT_EQ(s.cloud.api_secret, "secret");
    EXPECT_EQ(s.delay, 12.5);
    EXPECT_FALSE(s.dry_run);
}

TEST(Validation, AccountsOnlyForTickedOrMatchedChoices) {
    ValidationInput in = ready_input();
    only(in, {"telegram"});
    in.linkedin.version = "";
    in.pinterest.board_choice = "";
    in.reddit.sub_choice = "";
    in.delay_text = "";
    RunSettings s = validate_and_build(in).settings;
    EXPECT_EQ(s.meta.chosen_page(), nullptr);
    EXPECT_EQ(s.linkedin.chosen_org(), std::nullopt);
    EXPECT_EQ(s.linkedin.version, "202608");
    EXPECT_EQ(s.pinterest.chosen_board_id(), "");
    EXPECT_EQ(s.reddit.chosen_subreddit(), "");
    // Only the ticked networks' credentials travel with the run.
    EXPECT_EQ(s.x.api_key, "");
    EXPECT_FALSE(s.mastodon.connected());
    EXPECT_TRUE(s.telegram.connected());
    EXPECT_EQ(s.delay, 0.0);

    only(in, {"linkedin"});
    in.linkedin.org_choice = "Someone else (urn:li:organization:9)";
    EXPECT_EQ(validate_and_build(in).settings.linkedin.chosen_org(), std::nullopt);
}

TEST(Validation, PerFileCaptionsWithANoteForTheEmptyOnes) {
    ValidationInput in = ready_input();
    only(in, {"telegram"});
    in.caption_mode = CaptionMode::PerFile;
    in.media_files = {"/m/a.jpg", "/m/b.jpg", "/m/c.jpg", "/m/d.jpg", "/m/e.jpg", "/m/f.jpg", "/m/g.jpg"};
    in.per_media_captions = {{"/m/c.jpg", "Only me"}};
    std::vector<std::string> logged;
    const ValidationResult result = validate_and_build(in, [&](const std::string& line) { logged.push_back(line); });

    const std::string note =
        "Note: 6 file(s) have no caption and will go out with an empty one: a.jpg, b.jpg, d.jpg, e.jpg, f.jpg \u2026";
    EXPECT_EQ(result.caption_note, note);
    EXPECT_EQ(logged, std::vector<std::string>{note});
    EXPECT_EQ(result.jobs[2].caption, "Only me");
    EXPECT_EQ(result.jobs[6].caption, "");

    // The note stays logged although a later check fails; five names need no ellipsis.
    in.media_files.resize(6);
    in.telegram.validated = false;
    logged.clear();
    EXPECT_THROW(validate_and_build(in, [&](const std::string& line) { logged.push_back(line); }), AppError);
    EXPECT_EQ(logged, std::vector<std::string>{"Note: 5 file(s) have no caption and will go out with an empty one: "
                                               "a.jpg, b.jpg, d.jpg, e.jpg, f.jpg"});
}

TEST(StagingReasons, InOrderForWhatIsStillWanted) {
    struct Case {
        std::vector<std::string_view> wanted;
        const char* mode;
        bool any_video;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {{}, "reel", true, {}},
        {{"facebook", "youtube", "linkedin", "x", "telegram", "mastodon"}, "post", true, {}},
        {{"facebook"}, "reel", false, {"Facebook Reels"}},
        {{"reddit"}, "post", false, {}},
        {{"reddit"}, "post", true, {"Reddit video posts (they need a cover image)"}},
        {{"reddit", "pinterest", "facebook", "instagram"},
         "reel",
         true,
         {"Instagram posts", "Facebook Reels", "Pinterest Pins", "Reddit video posts (they need a cover image)"}},
    };
    for (const Case& c : cases) {
        PlatformTicks wanted;
        for (const auto key : c.wanted) wanted.tick(*network_from_key(key));
        EXPECT_EQ(staging_reasons(wanted, *content_mode_from(c.mode), c.any_video), c.reasons);
    }
}

TEST(DelayParsing, NumbersAsAGeneralNumberParserReadsThem) {
    const std::pair<const char*, double> accepted[] = {
        {"12.5", 12.5},    {"", 0.0},         {"   ", 0.0},    {" 7 ", 7.0},    {"30", 30.0},   {"-3", -3.0},
        {"+2", 2.0},       {".5", 0.5},       {"5.", 5.0},     {"1e3", 1000.0}, {"1E-2", 0.01}, {"-1.5e+1", -15.0},
        {"1_000", 1000.0}, {"0_0.2_5", 0.25}, {"1e-400", 0.0}, {"007", 7.0},
    };
    for (const auto& [text, value] : accepted) EXPECT_EQ(parse_delay(text), value) << text;

    for (const char* text :
         {"abc", "inf",  "-inf", "Infinity", "nan", "NaN", "1e400", "-1e999", "1,5", "0x10",  "1__0", "_1",
          "1_",  "1_.5", "1._5", "e3",       ".",   "+",   "-",     "1e",     "1e+", "12.5s", "1 2",  "++1"}) {
        EXPECT_THROW(parse_delay(text), AppError) << text;
    }
}

TEST(DelayParsing, FullStopIsTheDecimalMarkInEveryLocale) {
    for (const char* name : testing::USER_LOCALES) {
        SCOPED_TRACE(name);
        testing::LocaleGuard locale(name);
        EXPECT_EQ(parse_delay("12.5"), 12.5);
        EXPECT_THROW(parse_delay("12,5"), AppError);
        RunSettings settings;
        settings.platforms.tick(Network::X);
        settings.delay = 12.5;
        EXPECT_NE(confirmation_text({{"/m/a.mp4", ""}}, settings).find("Delay: 12.5s per job"), std::string::npos);
    }
}

TEST(Confirmation, ListsNetworksModeFilesDelayAndKind) {
    RunSettings settings;
    for (const auto network : {Network::X, Network::Facebook, Network::Instagram}) settings.platforms.tick(network);
    settings.delay = 12.5;
    const std::vector<MediaJob> jobs(3);
    EXPECT_EQ(confirmation_text(jobs, settings),
              "Publish to: facebook, instagram, x\nMode: post\nFiles: 3\nDelay: 12.5s per job\n\n"
              "DRY RUN \u2014 nothing will be published.");
    settings.mode = ContentMode::Reel;
    settings.delay = 30;
    settings.dry_run = false;
    EXPECT_EQ(confirmation_text(jobs, settings),
              "Publish to: facebook, instagram, x\nMode: reel\nFiles: 3\nDelay: 30s per job\n\n"
              "Proceed with real posting?");
}

TEST(AccountRecords, DisplayNames) {
    EXPECT_EQ((ManagedMetaAccount{"42", "Shop", "t", "ig", "shop"}).display_name(), "Shop (42) | Instagram: @shop");
    EXPECT_EQ((ManagedMetaAccount{"42", "Shop", "t", "ig", ""}).display_name(), "Shop (42) | No linked Instagram");
    EXPECT_EQ((LinkedInOrganization{"urn:li:organization:7", "Acme"}).display_name(), "Acme (urn:li:organization:7)");
    EXPECT_EQ((XUser{"ann", "1", "Ann B"}).display_name(), "@ann (Ann B)");
    EXPECT_EQ((PinterestBoard{"99", "Ideas"}).display_name(), "Ideas (99)");
    EXPECT_EQ((RedditSub{"pics", ""}).display_name(), "r/pics - ");
    EXPECT_EQ((MastodonProfile{"ann", "m.example:8443"}).display_name(), "@ann@m.example:8443");
}

}  // namespace
}  // namespace quintaro
