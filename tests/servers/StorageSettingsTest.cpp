#include <gtest/gtest.h>

#include "servers/storage/StorageSettings.h"

namespace {

using vykd::Config;
using vykd::StorageSettings;
using Backend = StorageSettings::Backend;

TEST(StorageSettingsTest, StorageSectionIsReadOrRefusedNamingTheLine) {
    struct Case {
        const char* text;
        bool ok;
        Backend backend;
        const char* inError; // for refusals: a part of the message
    } cases[] = {
        {"[daemon]\n", true, Backend::Sqlite, ""},
        {"[storage]\ndatabase = data/vykd.db\n", true, Backend::Sqlite, ""},
        {"[storage]\nbackend = postgresql\nconnection = host=/run/pg dbname=vykd\n"
         "connections = 3\nmigrate = no\n",
         true, Backend::Postgresql, ""},
        {"[storage]\nbackend = postgresql\nconnection = postgresql://vykd@db.example/vykd\n", true,
         Backend::Postgresql, ""},
        {"[storage]\nbackend = mysql\n", false, Backend::Sqlite, "line 2: backend"},
        {"[storage]\nbackend = postgresql\n", false, Backend::Sqlite, "line 1"},
        {"[storage]\nconnection = dbname=vykd\n", false, Backend::Sqlite, "line 2"},
        {"[storage]\nbackend = postgresql\nconnection = dbname=vykd\nconnections = 0\n", false,
         Backend::Sqlite, "line 4: connections"},
        {"[storage]\nbackend = postgresql\nconnection = host='unclosed password=hunter2\n", false,
         Backend::Sqlite, "line 3: connection"},
        {"[storage]\nbackend = postgresql\nconnection = nokey password=hunter2\n", false,
         Backend::Sqlite, "line 3: connection"},
        {"[storage]\nmigrate = sometimes\n", false, Backend::Sqlite, "line 2: migrate"},
        {"[storage]\nbackend = postgresql\ndatabase = vykd.db\nconnection = dbname=vykd\n", false,
         Backend::Sqlite, "line 3: database"},
        {"[storage]\nfile = x\n", false, Backend::Sqlite, "line 2: file"},
    };
    for (const Case& c : cases) {
        Config config;
        std::string error;
        ASSERT_TRUE(config.Parse(c.text, error)) << error;
        StorageSettings settings;
        bool ok = StorageSettings::Load(config, settings, error);
        ASSERT_EQ(ok, c.ok) << c.text << error;
        if (ok) {
            EXPECT_EQ(settings.backend, c.backend) << c.text;
        } else {
            EXPECT_NE(error.find(c.inError), std::string::npos) << c.text << error;
            EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
        }
    }
}

TEST(StorageSettingsTest, DescriptionHidesThePassword) {
    Config config;
    std::string error;
    ASSERT_TRUE(config.Parse("[storage]\nbackend = postgresql\nconnection = host=/run/pg "
                             "dbname=vykd user=vykd password=hunter2 connect_timeout=3\n"
                             "connections = 5\nmigrate = no\n",
                             error));
    StorageSettings settings;
    ASSERT_TRUE(StorageSettings::Load(config, settings, error)) << error;
    EXPECT_EQ(settings.connections, 5u);
    EXPECT_FALSE(settings.migrate);
    const std::string description = settings.Describe();
    EXPECT_EQ(description.find("hunter2"), std::string::npos) << description;
    for (const char* part :
         {"host=/run/pg", "dbname=vykd", "user=vykd", "password=(hidden)", "connect_timeout=3"}) {
        EXPECT_NE(description.find(part), std::string::npos) << part << " in " << description;
    }
}

} // namespace
