#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/accounts_file.h"
#include "engine/text.h"
#include "publishing/services.h"

namespace quintaro {
namespace {

// Every name of a field comes from its service's row: the variable QUINTARO_<SERVICE>_<FIELD>,
// the accounts file's {"<service>": {"<field>": ...}} and the secret store's "<service>/<field>";
// a chooser's text, which is no secret, goes to the settings file under "choices/".
TEST(ServiceRows, EveryFieldIsNamedAfterItsRow) {
    std::set<std::string> variables;
    std::set<std::string> memory_keys;
    std::set<const std::string*> members;
    Accounts accounts;
    for (const ServiceRow& row : service_rows()) {
        SCOPED_TRACE(std::string(row.label));
        EXPECT_EQ(row.key, lower(row.label));
        EXPECT_EQ(&service_row(row.service), &row);
        ASSERT_FALSE(row.fields.empty());
        bool any_secret = false;
        for (const CredentialField& field : row.fields) {
            SCOPED_TRACE(field.variable);
            const AccountsFileKey file_key = accounts_file_key(field.variable);
            EXPECT_TRUE(lower(field.variable).starts_with("quintaro_" + std::string(row.key) + "_"));
            EXPECT_EQ(file_key.service, row.key);
            if (field.kept == Kept::SecretStore) {
                EXPECT_EQ(field.memory_key, std::string(row.key) + "/" + file_key.field);
            } else {
                EXPECT_TRUE(std::string_view(field.memory_key).starts_with("choices/"));
                EXPECT_FALSE(field.secret) << "a secret is never written to the settings file";
            }
            any_secret = any_secret || field.secret;
            EXPECT_TRUE(variables.insert(field.variable).second);
            EXPECT_TRUE(memory_keys.insert(field.memory_key).second);
            // Reading and writing reach the same member, which no other field reaches.
            EXPECT_EQ(&field.field(accounts), &field.value(accounts));
            EXPECT_TRUE(members.insert(&field.value(accounts)).second);
        }
        EXPECT_TRUE(any_secret) << "an account is known by a secret it holds";
    }
    EXPECT_EQ(service_rows().size(), SERVICE_COUNT);
    EXPECT_EQ(credential_fields().size(), variables.size());
}

// Each network is served by exactly one row, whose label the run's messages name as its tab.
TEST(ServiceRows, EveryNetworkHasOneService) {
    std::map<Network, int> rows_serving;
    for (const ServiceRow& row : service_rows()) {
        for (const Network network : row.networks) ++rows_serving[network];
    }
    for (const Network network : ALL_NETWORKS) {
        SCOPED_TRACE(std::string(network_key(network)));
        EXPECT_EQ(rows_serving[network], 1);
        const Service service = service_of(network);
        const std::span<const Network> served = service_row(service).networks;
        EXPECT_NE(std::find(served.begin(), served.end(), network), served.end());
        EXPECT_EQ(network_account_tab(network), service_label(service));
    }
    EXPECT_TRUE(service_row(Service::Cloudinary).networks.empty());
}

// The names under which remembered accounts were stored. A start finds what an earlier version
// stored only under these very names: they never change, whatever a tab or a label is called.
TEST(ServiceRows, RememberedEntriesKeepTheirNames) {
    const std::map<Service, std::vector<std::string>> stored = {
        {Service::Meta, {"meta/user_token", "choices/meta_page", "meta/graph_version"}},
        {Service::YouTube, {"youtube/client_file", "youtube/refresh_token"}},
        {Service::LinkedIn, {"linkedin/token", "choices/linkedin_organization", "linkedin/version"}},
        {Service::X, {"x/api_key", "x/api_secret", "x/access_token", "x/access_token_secret"}},
        {Service::Pinterest, {"pinterest/token", "choices/pinterest_board"}},
        {Service::Reddit,
         {"reddit/client_id", "reddit/client_secret", "reddit/username", "reddit/password",
          "choices/reddit_subreddit"}},
        {Service::Cloudinary, {"cloudinary/cloud_name", "cloudinary/api_key", "cloudinary/api_secret"}},
        {Service::Telegram, {"telegram/bot_token", "telegram/chat_id"}},
        {Service::Mastodon, {"mastodon/instance", "mastodon/token"}},
    };
    ASSERT_EQ(stored.size(), service_rows().size());
    for (const ServiceRow& row : service_rows()) {
        std::vector<std::string> names;
        for (const CredentialField& field : row.fields) names.emplace_back(field.memory_key);
        EXPECT_EQ(names, stored.at(row.service)) << row.label;
    }
}

}  // namespace
}  // namespace quintaro
