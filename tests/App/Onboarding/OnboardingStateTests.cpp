/*
 * Checks the onboarding state machine without any window. A table gives a starting step, the
 * answers of the two callbacks and a direction; the parameterised test makes that single move and
 * compares the step, the completion signal, the analytics event and the stored provider. A
 * separate test walks the whole path, goes past its end and resets.
 */
#include "ShellTestSupport.h"

#include "App/Onboarding/OnboardingState.h"

#include <QSettings>
#include <QSignalSpy>

namespace {

using ShellTest = DossioTest::ShellTest;

using Step = OnboardingState::Step;

// The fields up to `back` set up the move, the rest are the expected outcome. When a move finishes
// onboarding, `to` equals `from`, because the step stays where it was.
struct TransitionCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // GoogleTest accepts there.
    const char *name;
    Step from;
    bool skipped;
    bool systemModel;
    bool video;
    bool back;
    Step to;
    bool finished;
    bool skippedAfter;
};

class OnboardingStateTest : public DossioTest::ShellTest, public ::testing::WithParamInterface<TransitionCase>
{
};

TEST_P(OnboardingStateTest, FollowsTheTransitionTable)
{
    const TransitionCase &c = GetParam();
    // A known starting value, so that both a write and the absence of one can be seen afterwards.
    QSettings().setValue(QStringLiteral("localModelProvider"), QStringLiteral("mlxLocal"));
    OnboardingState state(
        settings, [&] { return c.systemModel; }, [&] { return c.video; });
    state.setCurrentStep(c.from);
    state.setSkippedModelDownload(c.skipped);
    // Created after the setters, so it counts only what the move itself emits.
    QSignalSpy completed(&state, &OnboardingState::didCompleteChanged);
    if (c.back)
        state.goBack();
    else
        state.advance();
    EXPECT_EQ(state.currentStep(), c.to);
    EXPECT_EQ(state.didComplete(), c.finished);
    EXPECT_EQ(completed.size(), c.finished ? 1 : 0);
    EXPECT_EQ(state.skippedModelDownload(), c.skippedAfter);
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("onboarding_completed")).size(), c.finished ? 1 : 0);
    // Only advancing from the recap with a system model switches the provider.
    // BackFromVideoSkipped also has a system model, but it goes back, so `mlxLocal` must remain.
    const bool wroteProvider = !c.back && c.from == Step::recap && c.systemModel;
    EXPECT_EQ(QSettings().value(QStringLiteral("localModelProvider")).toString(),
              wroteProvider ? QStringLiteral("foundationModels") : QStringLiteral("mlxLocal"));
}

// The skipped flag decides where going back from the video leads: to the recap when set, to the
// download step when not. Advancing from the recap rewrites it: RecapNoSystemModel starts with
// true and ends with false.
INSTANTIATE_TEST_SUITE_P(Table, OnboardingStateTest,
                         ::testing::Values(TransitionCase{"RecapSystemModelVideo", Step::recap, false, true,
                                                          true, false, Step::video, false, true},
                                           TransitionCase{"RecapSystemModelNoVideo", Step::recap, false, true,
                                                          false, false, Step::recap, true, true},
                                           TransitionCase{"RecapNoSystemModel", Step::recap, true, false,
                                                          true, false, Step::download, false, false},
                                           TransitionCase{"DownloadVideo", Step::download, true, false, true,
                                                          false, Step::video, false, false},
                                           TransitionCase{"DownloadNoVideo", Step::download, false, false,
                                                          false, false, Step::download, true, false},
                                           TransitionCase{"VideoAdvanceFinishes", Step::video, false, false,
                                                          true, false, Step::video, true, false},
                                           TransitionCase{"BackFromRecapDoesNothing", Step::recap, false,
                                                          false, true, true, Step::recap, false, false},
                                           TransitionCase{"BackFromDownload", Step::download, false, false,
                                                          true, true, Step::recap, false, false},
                                           TransitionCase{"BackFromVideoSkipped", Step::video, true, true,
                                                          true, true, Step::recap, false, true},
                                           TransitionCase{"BackFromVideoNotSkipped", Step::video, false,
                                                          false, true, true, Step::download, false, false}),
                         [](const ::testing::TestParamInfo<TransitionCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ShellTest, OnboardingFinishesOnceAndResetStartsOver)
{
    OnboardingState state(
        settings, [] { return false; }, [] { return true; });
    // Three advances go from recap to download, to video, to finished. The fourth comes after
    // completion and must not record a second event.
    state.advance();
    state.advance();
    state.advance();
    state.advance();
    EXPECT_TRUE(state.didComplete());
    EXPECT_EQ(state.currentStep(), Step::video);
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("onboarding_completed")).size(), 1);
    state.reset();
    EXPECT_EQ(state.currentStep(), Step::recap);
    EXPECT_FALSE(state.didComplete());
    EXPECT_FALSE(state.skippedModelDownload());
    // Video is the last step, so 2 converts and 3 yields an empty optional.
    EXPECT_EQ(OnboardingState::stepFromRawValue(2), Step::video);
    EXPECT_FALSE(OnboardingState::stepFromRawValue(3).has_value());
}

} // namespace
