// The window and loop policies of the application framework, on the fakes: activation once
// the form is first shown, a close that hides and ends the loop, no box once the main form
// has closed, and the guard around every delivered event.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "Fixture.h"

namespace {


struct PlainForm : TForm {
    explicit PlainForm(TApplication* owner) : TForm(owner, TFormDescription{.Name = u8"Plain", .Caption = u8"Plain"}) {}
};

struct Forms : testing::Test {
    FakePlatform platform;
    TApplication application{platform};
    PlainForm* main = nullptr;
    int activations = 0;

    Forms()
    {
        application.CreateForm(main);
        main->OnActivate = [this](TObject* sender) {
            EXPECT_EQ(sender, main);
            ++activations;
            platform.journal.Add("activate");
        };
        platform.journal.entries.clear();
    }
    FakeFormPeer& peer() { return *platform.peers.at(0); }
};

TEST_F(Forms, ActivationComesOnceFromTheLoopAfterTheFirstShow)
{
    platform.loop = [&](FakeFormPeer& p) {
        EXPECT_EQ(activations, 0); // shown, but not yet delivered
        platform.DeliverPosted();
        // Shown again (after a hide, or focus back from a box): no second activation.
        p.Show();
        p.OnFirstShown();
        platform.DeliverPosted();
    };
    application.Run();
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(platform.journal.entries, (std::vector<std::string>{"show", "loop", "activate", "show", "loop ended"}));
}

TEST_F(Forms, AFormClosedBeforeItsActivationIsDeliveredIsNotActivated)
{
    platform.loop = [&](FakeFormPeer&) {
        main->Close();
        platform.runEnded = false; // were the event still delivered, it would find the form closed
        platform.DeliverPosted();
    };
    application.Run();
    EXPECT_EQ(activations, 0);
}

TEST_F(Forms, ACloseHidesOnceAndEndsTheLoop)
{
    platform.loop = [&](FakeFormPeer& p) {
        platform.DeliverPosted();
        p.OnCloseRequest(); // the user's close
        main->Close();      // and the program's, from a handler that the first one interrupted
    };
    application.Run();
    EXPECT_EQ(peer().closeCount, 1);
    EXPECT_TRUE(platform.runEnded);
    EXPECT_EQ(platform.journal.entries,
              (std::vector<std::string>{"show", "loop", "activate", "close", "loop ended"}));
}

TEST_F(Forms, AMainFormClosedBeforeTheRunIsNeverShown)
{
    main->Close();
    application.Run();
    EXPECT_EQ(platform.journal.entries, std::vector<std::string>{"close"});
}

TEST_F(Forms, OnlyTheMainFormEndsTheLoop)
{
    PlainForm* other = nullptr;
    application.CreateForm(other);
    other->Close();
    EXPECT_EQ(platform.peers.at(1)->closeCount, 1);
    EXPECT_FALSE(platform.runEnded);
    main->Close();
    EXPECT_TRUE(platform.runEnded);
}

TEST_F(Forms, NoBoxOnceTheMainFormHasClosed)
{
    main->ShowMessage(u8"avant");
    application.ShowException(Exception(u8"erreur avant"));
    main->Close();
    // A handler that the close interrupted, an error that leaves the loop, anything later.
    main->ShowMessage(u8"après");
    application.ShowMessage(u8"après");
    application.ShowException(Exception(u8"erreur après"));
    platform.runEnded = false;
    platform.Post([] { throw Exception(u8"événement après"); });
    platform.DeliverPosted();
    EXPECT_EQ(platform.journal.entries,
              (std::vector<std::string>{"message: avant", "error box: erreur avant", "close"}));
}

TEST(FormsGone, APostedEventOfAFormThatIsGoneIsDropped)
{
    FakePlatform platform;
    std::function<void()> activation;
    {
        TApplication application(platform);
        PlainForm* form = nullptr;
        application.CreateForm(form);
        form->OnActivate = [](TObject*) { FAIL() << "a destroyed form was activated"; };
        form->Show();
        ASSERT_EQ(platform.posted.size(), 1u);
        activation = std::move(platform.posted.front());
    }
    activation();
}

struct GuardCase {
    const char* name;
    std::function<void()> handler;
    std::string shown;
};
PRINT_CASE_BY_NAME(GuardCase)

class EventGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(EventGuard, AnErrorIsShownAndTheNextEventStillComes)
{
    FakePlatform platform;
    TApplication application(platform);
    bool next = false;
    platform.Post(GetParam().handler);
    platform.Post([&] { next = true; });
    platform.DeliverPosted();
    EXPECT_EQ(platform.journal.entries, std::vector<std::string>{"error box: " + GetParam().shown});
    EXPECT_TRUE(next);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EventGuard,
    testing::Values(GuardCase{"exception", [] { throw Exception(u8"\u00c9chec du gestionnaire"); },
                              "\xC3\x89" "chec du gestionnaire"},
                    GuardCase{"out_of_memory", [] { throw std::bad_alloc(); }, kOutOfMemory},
                    GuardCase{"library_error", [] { throw std::runtime_error("indice hors limites"); },
                              "indice hors limites"},
                    GuardCase{"not_an_exception", [] { throw 42; }, kUnexpected}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventGuardAlone, WithoutAnApplicationAnErrorGoesNoFurther)
{
    FakePlatform platform;
    platform.Post([] { throw Exception(u8"personne pour l'afficher"); });
    EXPECT_NO_THROW(platform.DeliverPosted());
    EXPECT_TRUE(platform.journal.entries.empty());
}

} // namespace
