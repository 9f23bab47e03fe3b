// The window's size at the monitor's DPI and its place in the monitor's work area.

#include <gtest/gtest.h>

#include "Placement.h"

namespace {

struct DpiCase {
    int dpi;
    native::Extent client;
};

class ScaledClientArea : public testing::TestWithParam<DpiCase> {};

TEST_P(ScaledClientArea, ScalesTheDesignSizeToTheMonitor)
{
    const DpiCase& c = GetParam();
    EXPECT_EQ(native::ScaledToDpi({1442, 818}, c.dpi), c.client) << c.dpi;
}

INSTANTIATE_TEST_SUITE_P(Settings, ScaledClientArea,
                         testing::Values(DpiCase{96, {1442, 818}},   // 100 %
                                         DpiCase{120, {1803, 1023}}, // 125 %: 1802.5 and 1022.5 round up
                                         DpiCase{144, {2163, 1227}}, // 150 %
                                         DpiCase{168, {2524, 1432}}, // 175 %: 2523.5 rounds up
                                         DpiCase{192, {2884, 1636}}, // 200 %
                                         DpiCase{72, {1082, 614}},   // 1081.5 and 613.5 round up
                                         DpiCase{0, {1442, 818}},    // unknown: as designed
                                         DpiCase{-5, {1442, 818}}));

struct CentreCase {
    const char* name;
    native::Area work;
    native::Extent window;
    native::Point origin;
};

class CentredInWorkArea : public testing::TestWithParam<CentreCase> {};

TEST_P(CentredInWorkArea, StaysInsideTheWorkArea)
{
    const CentreCase& c = GetParam();
    EXPECT_EQ(native::CentredIn(c.work, c.window), c.origin) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, CentredInWorkArea,
    testing::Values(
        CentreCase{"full-hd, task bar at the bottom", {0, 0, 1920, 1040}, {1458, 857}, {231, 91}},
        CentreCase{"task bar at the top", {0, 40, 1920, 1080}, {1458, 857}, {231, 131}},
        CentreCase{"task bar on the left", {62, 0, 1920, 1080}, {1458, 857}, {262, 111}},
        CentreCase{"second monitor left of the first", {-2560, 0, 0, 1400}, {1458, 857}, {-2009, 271}},
        CentreCase{"second monitor above", {0, -1440, 2560, -40}, {2180, 1270}, {190, -1375}},
        CentreCase{"odd remainder", {0, 0, 1001, 701}, {1000, 700}, {0, 0}},
        // Larger than the work area: the title bar stays on it, never under the task bar.
        CentreCase{"window wider and taller than a small screen", {0, 0, 1366, 728}, {1458, 857}, {0, 0}},
        CentreCase{"too tall, task bar at the top", {0, 40, 1920, 1080}, {1458, 1200}, {231, 40}},
        CentreCase{"too wide on a monitor to the left", {-1280, 0, 0, 984}, {1458, 857}, {-1280, 63}}),
    [](const testing::TestParamInfo<CentreCase>& info) { return "case" + std::to_string(info.index); });

struct FitCase {
    native::Area work;
    native::Extent window;
    native::Extent fitted;
};

class FittedInWorkArea : public testing::TestWithParam<FitCase> {};

TEST_P(FittedInWorkArea, NeverLargerThanTheWorkArea)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(native::FittedIn(c.work, c.window), c.fitted);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, FittedInWorkArea,
    testing::Values(FitCase{{0, 0, 1920, 1040}, {1458, 857}, {1458, 857}},      // fits: unchanged
                    FitCase{{0, 0, 1458, 857}, {1458, 857}, {1458, 857}},       // exactly
                    FitCase{{0, 0, 1920, 1040}, {2179, 1266}, {1920, 1040}},    // 150 % on a full-hd screen
                    FitCase{{0, 40, 2560, 1440}, {2179, 1266}, {2179, 1266}},   // 150 % on a larger one
                    FitCase{{-1280, 0, 0, 984}, {1458, 857}, {1280, 857}},      // only too wide
                    FitCase{{0, 0, 1366, 728}, {1000, 857}, {1000, 728}}));     // only too tall

} // namespace
