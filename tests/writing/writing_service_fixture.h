/*
 * Sets up the shared surroundings for writing service tests and gives them short helpers to read
 * and change stored state. Both repositories work on the same database and clock, so a test can
 * change data through one path and read it back through another. GoogleTest builds a new fixture
 * object for each test, so members start afresh every time.
 */
#pragma once

#include "data/network/network_logging_client.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "support/async_helpers.h"
#include "support/data_container_fixture.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

namespace corvanta::testing {

// The writing services' surroundings: a fake backend behind a plain client, a real database
// file with the repositories, in-memory preferences and a clock that moves only when told.
class WritingServiceTest : public ::testing::Test {
protected:
    // 2025-03-14T09:26:53Z
    static constexpr std::int64_t kStartMicros = 1741944413000000;

    StyleProfile profile() { return await(styleProfiles->getSelectedOrDefaultProfile()); }
    Json habits() { return profile().surfaceHabits; }
    // Reads the current profile first and builds the update from it, so the other profile fields
    // keep their values while the habits are replaced.
    void setHabits(const Json& value)
    {
        await(styleProfiles->updateStyleProfile(StyleProfileUpdate::keepingAllBut(profile(), value)));
    }
    // Variants of the draft, oldest first, as platform → text pairs.
    std::vector<std::pair<QString, QString>> stored(const QString& draftId)
    {
        std::vector<std::pair<QString, QString>> out;
        for (const Variant& v : await(variants->getVariantsForDraft(draftId)))
            out.emplace_back(v.platform, v.body);
        return out;
    }
    Json onlyRequestBody(const QString& path)
    {
        // EXPECT is used because ASSERT macros cannot appear in a function that returns a value.
        // The test therefore carries on after a wrong count: no request gives a default Json
        // instead of calling front() on an empty list, and several give the first body.
        const auto requests = backend.requestsTo(QStringLiteral("POST"), path);
        EXPECT_EQ(requests.size(), 1u) << path.toStdString();
        return requests.empty() ? Json() : requests.front().json();
    }

    // Members are constructed in declaration order and destroyed in reverse. The log must stay
    // above the client, and the database, preferences and clock above the repositories that
    // receive them.
    FakeBackend backend;
    std::shared_ptr<RecordingNetworkLog> log = std::make_shared<RecordingNetworkLog>();
    std::shared_ptr<NetworkLoggingClient> client =
        std::make_shared<NetworkLoggingClient>(std::chrono::milliseconds(5000), log);
    TempDatabase db;
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromMicros(kStartMicros));
    std::shared_ptr<StyleProfileRepo> styleProfiles = std::make_shared<StyleProfileRepo>(db.db(), prefs, clock);
    std::shared_ptr<VariantRepo> variants = std::make_shared<VariantRepo>(db.db(), clock);
};

} // namespace corvanta::testing
