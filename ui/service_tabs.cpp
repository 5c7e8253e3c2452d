#include "ui/service_tabs.h"

#include <array>

#include "ui/tabs/cloudinary_tab.h"
#include "ui/tabs/linkedin_tab.h"
#include "ui/tabs/mastodon_tab.h"
#include "ui/tabs/meta_tab.h"
#include "ui/tabs/pinterest_tab.h"
#include "ui/tabs/reddit_tab.h"
#include "ui/tabs/telegram_tab.h"
#include "ui/tabs/x_tab.h"
#include "ui/tabs/youtube_tab.h"
#include "ui/themes.h"

namespace quintaro {
namespace {

template <class Tab>
AccountTab* make(TabHost& host) {
    return new Tab(host);
}

constexpr NetworkTick META_TICKS[] = {{Network::Facebook, "Facebook Page", ui::BLUE},
                                      {Network::Instagram, "Instagram", "#c13584"}};
constexpr NetworkTick YOUTUBE_TICKS[] = {{Network::YouTube, "YouTube", "#ff0000"}};
constexpr NetworkTick LINKEDIN_TICKS[] = {{Network::LinkedIn, "LinkedIn Page", "#0a66c2"}};
constexpr NetworkTick X_TICKS[] = {{Network::X, "X / Twitter", "#f0f0f0"}};
constexpr NetworkTick PINTEREST_TICKS[] = {{Network::Pinterest, "Pinterest", "#e60023"}};
constexpr NetworkTick REDDIT_TICKS[] = {{Network::Reddit, "Reddit", "#ff4500"}};
constexpr NetworkTick TELEGRAM_TICKS[] = {{Network::Telegram, "Telegram", "#229ED9"}};
constexpr NetworkTick MASTODON_TICKS[] = {{Network::Mastodon, "Mastodon", "#6364FF"}};

constexpr std::array<ServiceTab, SERVICE_COUNT> ROWS = {{
    {Service::Meta, make<MetaTab>, META_TICKS},
    {Service::YouTube, make<YouTubeTab>, YOUTUBE_TICKS},
    {Service::LinkedIn, make<LinkedInTab>, LINKEDIN_TICKS},
    {Service::X, make<XTab>, X_TICKS},
    {Service::Pinterest, make<PinterestTab>, PINTEREST_TICKS},
    {Service::Reddit, make<RedditTab>, REDDIT_TICKS},
    {Service::Cloudinary, make<CloudinaryTab>, {}},
    {Service::Telegram, make<TelegramTab>, TELEGRAM_TICKS},
    {Service::Mastodon, make<MastodonTab>, MASTODON_TICKS},
}};

// The rows are indexed by service, as the core's are.
constexpr bool rows_in_service_order() {
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
        if (static_cast<std::size_t>(ROWS[i].service) != i) return false;
    }
    return true;
}
static_assert(rows_in_service_order());

}  // namespace

std::span<const ServiceTab> service_tabs() { return ROWS; }

const ServiceTab& service_tab(Service service) { return ROWS[static_cast<std::size_t>(service)]; }

const NetworkTick& network_tick(Network network) {
    for (const NetworkTick& tick : service_tab(service_of(network)).ticks) {
        if (tick.network == network) return tick;
    }
    return service_tab(Service::Meta).ticks.front();  // unreached: a test holds every network to its tick
}

}  // namespace quintaro
