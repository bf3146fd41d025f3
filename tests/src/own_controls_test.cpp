// The transparent controls, the formatted text field, the built-in pictures
// and the stretched bitmap button.
#include "builtin_images.h"
#include "formatted_text_ctrl.h"
#include "gui_test.h"
#include "stretch_bitmap_button.h"
#include "transparent_controls.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

namespace {

// One key press on the field: the text and caret before it, and both after it. The caret counts
// gaps between characters, so "01:23:45" has positions 0 to 8, and 4 is the gap just before the 3.
struct key_case {
    const char* text;
    long insertion;
    int key;
    const char* expected;
    long expected_insertion;
};

// Shared by two tests: the pure key logic runs every row, while the event test leaves out the
// arrow keys and the empty text. A new row therefore has to hold for both, unless it falls under
// that exception.
const key_case key_cases[] = {
    {"01:23:45", 4, '5', "01:25:45", 5}, // before the 3: the 5 takes its place
    {"01:23:45", 2, '5', "01:23:45", 2}, // before the colon: nothing
    {"01:23:45", 8, '5', "01:23:45", 8}, // at the end: nothing
    {"01:23:45", 0, '9', "91:23:45", 1},
    {"01:23:45", 3, '5', "01:53:45", 4},
    {"01:23:45", 7, '0', "01:23:40", 8},
    {"01:23:45", 4, '3', "01:23:45", 5}, // the same digit still moves on
    {"01:23:45", 3, 'a', "01:23:45", 3}, // letters are discarded
    {"01:23:45", 3, WXK_BACK, "01:23:45", 3},
    {"01:23:45", 3, WXK_DELETE, "01:23:45", 3},
    {"01:23:45", 3, ':', "01:23:45", 3},
    {"01:23:45", 3, ' ', "01:23:45", 3},
    {"01:23:45", 3, WXK_LEFT, "01:23:45", 2},
    {"01:23:45", 0, WXK_LEFT, "01:23:45", 0},
    {"01:23:45", 3, WXK_RIGHT, "01:23:45", 4},
    {"01:23:45", 8, WXK_RIGHT, "01:23:45", 8},
    {"", 0, '1', "", 0},
};

// A key press as the toolkit delivers it to a focused field: key down, then
// the character.
void type_key(wxTextCtrl* field, int key) {
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = key;
    // Codes below WXK_START are characters, including backspace and delete, and are passed on as
    // such. Arrow keys lie above it and have no character, hence WXK_NONE.
    down.m_uniChar = key < WXK_START ? key : WXK_NONE;
    down.SetEventObject(field);
    if (!field->HandleWindowEvent(down) || !down.GetSkipped()) {
        // (a handled key down ends here, as with the toolkit)
    }
    wxKeyEvent ch(wxEVT_CHAR);
    ch.m_keyCode = key;
    ch.m_uniChar = key < WXK_START ? key : WXK_NONE;
    ch.SetEventObject(field);
    field->HandleWindowEvent(ch);
}

// Gives each test its own visible frame with one panel in known colours. The controls are created
// as children of the panel, and the tests never delete them: the toolkit destroys children
// together with their parent.
class ControlsTest : public testing::Test {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "controls test", wxPoint(50, 50), wxSize(400, 200));
        panel_ = new wxPanel(frame_, wxID_ANY, wxPoint(0, 0), wxSize(400, 200));
        // The tests compare against these values: captures are searched for 29, 29, 29 to prove
        // that the panel shows through, and the stretch button must take over both colours. A
        // change here has to be made there too.
        panel_->SetBackgroundColour(wxColour(29, 29, 29));
        panel_->SetForegroundColour(wxColour(151, 151, 151));
        frame_->Show();
        // A window is not on the screen as soon as Show returns. The event loop has to run first,
        // or a capture could be taken before there is anything to see.
        gui_test::pump_until([&] { return frame_->IsShownOnScreen(); });
    }
    void TearDown() override {
        // Destroy only schedules a top-level window for deletion; it goes when events are
        // processed. The pump lets that happen before the next test opens its own frame.
        frame_->Destroy();
        gui_test::pump();
    }
    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
};

// Counts the pixels whose red, green and blue each differ from the wanted colour by no more than
// the tolerance. For the orange 231, 107, 7 and a tolerance of 40, green may run from 67 to 147.
// The rectangle is in image coordinates and is not clipped, so it must lie inside the image.
int count_colour(const wxImage& img, const wxRect& r, const wxColour& c, int tolerance) {
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            if (std::abs(img.GetRed(x, y) - c.Red()) <= tolerance &&
                std::abs(img.GetGreen(x, y) - c.Green()) <= tolerance &&
                std::abs(img.GetBlue(x, y) - c.Blue()) <= tolerance) {
                ++n;
            }
        }
    }
    return n;
}

} // namespace

TEST(FormattedText, KeyLogic) {
    for (const key_case& c : key_cases) {
        const formatted_key_result r = formatted_text_key(c.text, c.insertion, c.key);
        EXPECT_EQ(r.text, wxString(c.expected))
            << c.text << " @" << c.insertion << " key " << c.key;
        EXPECT_EQ(r.insertion, c.expected_insertion) << c.text << " @" << c.insertion;
        // Expected for every row, also where text and caret stay as they were: a discarded key
        // counts as handled just like one that was used.
        EXPECT_TRUE(r.handled);
    }
}

TEST_F(ControlsTest, FormattedFieldOvertypesDigitsFromKeyEvents) {
    auto* field =
        new wxFormattedTextCtrl(panel_, wxID_ANY, "01:23:45", wxPoint(10, 10), wxSize(120, -1));
    int updates = 0;
    field->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++updates; });
    for (const key_case& c : key_cases) {
        if (c.key == WXK_LEFT || c.key == WXK_RIGHT || std::string(c.text).empty()) {
            continue; // the native field moves its own caret
        }
        // Each row starts from its own text, since the row before may have overtyped a digit.
        // ChangeValue sets it without sending a text event, so the counter is not touched here.
        field->ChangeValue(c.text);
        field->SetInsertionPoint(c.insertion);
        type_key(field, c.key);
        EXPECT_EQ(field->GetValue(), wxString(c.expected)) << c.insertion << " key " << c.key;
        EXPECT_EQ(field->GetInsertionPoint(), c.expected_insertion)
            << c.insertion << " key " << c.key;
    }
    // As ChangeValue sends no text event, the count can only come from typed keys. Listeners must
    // hear of an overtyped digit just as they do of ordinary typing.
    EXPECT_GT(updates, 0);
}

// Real key presses through the X server (XTest), as a user types them: the
// native field must neither insert nor delete anything on its own.
TEST_F(ControlsTest, FormattedFieldOvertypesRealKeyPresses) {
    auto* field =
        new wxFormattedTextCtrl(panel_, wxID_ANY, "01:23:45", wxPoint(10, 10), wxSize(120, -1));
    frame_->Raise();
    field->SetFocus();
    // Simulated keys go to whatever has the keyboard focus, so the test stops here if the field
    // did not get it.
    ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == field; }));
    wxUIActionSimulator sim;
    struct press {
        int key;
        long at; // insertion point before the key
        const char* expected;
        long expected_at;
    };
    // These rows build on each other, because the text is not reset between them. The first 5
    // turns 01:23:45 into 01:25:45, which the next six rows expect to find unchanged, and the
    // final 9 makes it 01:25:49. A row that changes a digit alters what all later rows must
    // expect.
    const press presses[] = {
        {'5', 4, "01:25:45", 5},        {'7', 2, "01:25:45", 2}, {WXK_BACK, 5, "01:25:45", 5},
        {WXK_DELETE, 5, "01:25:45", 5}, {'x', 5, "01:25:45", 5}, {WXK_LEFT, 5, "01:25:45", 4},
        {WXK_RIGHT, 6, "01:25:45", 7},  {'9', 7, "01:25:49", 8},
    };
    for (const press& p : presses) {
        // Only the caret is placed anew for each press. The pump lets that settle before the key
        // arrives, so the press is judged from the position in the row.
        field->SetInsertionPoint(p.at);
        gui_test::pump();
        sim.Char(p.key);
        gui_test::pump_until(
            [&] {
                return field->GetValue() == p.expected &&
                       field->GetInsertionPoint() == p.expected_at;
            },
            2000);
        EXPECT_EQ(field->GetValue(), wxString(p.expected)) << "key " << p.key << " at " << p.at;
        EXPECT_EQ(field->GetInsertionPoint(), p.expected_at) << "key " << p.key << " at " << p.at;
    }
}

TEST_F(ControlsTest, TransparentTextDrawsNoBackgroundAndANewLabelLeavesNoTrace) {
    const wxColour orange(231, 107, 7);
    auto* text = new wxTransparentStaticText(panel_, wxID_ANY, "A rather long first label",
                                             wxPoint(10, 10), wxSize(300, 40));
    text->SetForegroundColour(orange);
    const wxRect area = text->GetRect();
    // The part of the control more than 60 pixels from its left edge. The long label reaches into
    // it and "Ok" does not, so any orange found here after the change is a remnant of the old
    // label.
    const wxRect old_tail(area.x + 60, area.y, area.width - 60, area.height);
    const wxImage before = gui_test::capture_until(
        panel_, [&](const wxImage& img) { return count_colour(img, old_tail, orange, 40) > 20; });
    // The wait above used the same condition, but the count is taken again on the returned image,
    // so a label that never appears is reported as a failure.
    EXPECT_GT(count_colour(before, old_tail, orange, 40), 20);
    // Around the glyphs the panel's own colour shows: no background drawn.
    EXPECT_GT(count_colour(before, area, wxColour(29, 29, 29), 2), area.width * area.height / 2);

    text->SetLabel("Ok");
    EXPECT_EQ(text->GetLabel(), "Ok");
    // Both halves are needed: an empty tail alone would also fit a control that drew nothing at
    // all. The tail is searched with the wider tolerance of 60, so that fainter remains of the
    // letters' edges count as well.
    const wxImage after = gui_test::capture_until(panel_, [&](const wxImage& img) {
        return count_colour(img, old_tail, orange, 60) == 0 &&
               count_colour(img, area, orange, 40) > 0;
    });
    EXPECT_EQ(count_colour(after, old_tail, orange, 60), 0);
    EXPECT_GT(count_colour(after, area, orange, 40), 0);
}

TEST_F(ControlsTest, TransparentTextCentresLinesWhenAsked) {
    auto* left = new wxTransparentStaticText(panel_, wxID_ANY, "x", wxPoint(0, 0), wxSize(200, 20));
    auto* centred = new wxTransparentStaticText(panel_, wxID_ANY, "x\nx", wxPoint(0, 40),
                                                wxSize(200, 60), wxALIGN_CENTRE_HORIZONTAL);
    auto* right = new wxTransparentStaticText(panel_, wxID_ANY, "x", wxPoint(0, 120),
                                              wxSize(200, 20), wxALIGN_RIGHT);
    for (auto* t : {left, centred, right}) {
        t->SetForegroundColour(*wxWHITE);
    }
    // The rectangles follow from the positions above. The centred control is 200 wide from x = 0,
    // so its middle is x = 100 and a single "x" falls between 80 and 120. Its first line is looked
    // for from y = 40 to 57, the second from 58 down.
    const wxRect left_line(0, 0, 30, 20);
    const wxRect first_centred(80, 40, 40, 18);
    const wxRect second_centred(80, 58, 40, 40);
    const wxRect right_line(0, 120, 30, 20);
    const wxImage img = gui_test::capture_until(panel_, [&](const wxImage& shot) {
        for (const wxRect& r : {left_line, first_centred, second_centred, right_line}) {
            if (count_colour(shot, r, *wxWHITE, 60) == 0) {
                return false;
            }
        }
        return true;
    });
    EXPECT_GT(count_colour(img, left_line, *wxWHITE, 60), 0);
    // The left 60 pixels of the centred control must be empty, on both lines. Without this check,
    // a line that began at the left edge and ran through the middle would pass.
    EXPECT_EQ(count_colour(img, wxRect(0, 40, 60, 60), *wxWHITE, 60), 0);
    EXPECT_GT(count_colour(img, first_centred, *wxWHITE, 60), 0);
    EXPECT_GT(count_colour(img, second_centred, *wxWHITE, 60), 0); // second line below
    // Right alignment draws from the left edge.
    EXPECT_GT(count_colour(img, right_line, *wxWHITE, 60), 0);
}

TEST_F(ControlsTest, TransparentHyperlinkUsesTheVisitedColourOnceFollowed) {
    auto* link = new wxTransparentHyperlinkCtrl(panel_, wxID_ANY, "Help", "https://example.test/",
                                                wxPoint(10, 10), wxSize(100, 20));
    // The two colours differ by 200 in every channel, so even with a tolerance of 50 no pixel can
    // count as both.
    const wxColour normal(0, 200, 0);
    const wxColour visited(200, 0, 200);
    const wxRect area(10, 10, 100, 20);
    link->SetNormalColour(normal);
    link->SetVisitedColour(visited);
    link->Refresh();
    wxImage img = gui_test::capture_until(
        panel_, [&](const wxImage& shot) { return count_colour(shot, area, normal, 50) > 0; });
    EXPECT_GT(count_colour(img, area, normal, 50), 0);
    EXPECT_EQ(count_colour(img, area, visited, 30), 0);
    // The state is set directly instead of by a click, so the test checks the colour without
    // following the address.
    link->SetVisited(true);
    link->Refresh();
    img = gui_test::capture_until(panel_, [&](const wxImage& shot) {
        return count_colour(shot, area, visited, 50) > 0 &&
               count_colour(shot, area, normal, 30) == 0;
    });
    EXPECT_GT(count_colour(img, area, visited, 50), 0);
    EXPECT_EQ(count_colour(img, area, normal, 30), 0);
    EXPECT_EQ(link->GetURL(), "https://example.test/");
}

TEST_F(ControlsTest, TransparentBitmapShowsThePictureOverTheParent) {
    auto* bmp = new wxTransparentStaticBitmap(panel_, wxID_ANY, builtin_bitmap(3), wxPoint(10, 10));
    const wxImage img = gui_test::capture_until(panel_, [&](const wxImage& shot) {
        return count_colour(shot, bmp->GetRect(), wxColour(231, 107, 7), 20) > 50;
    });
    EXPECT_GT(count_colour(img, bmp->GetRect(), wxColour(231, 107, 7), 20), 50);
    // The corners outside the round mark show the panel.
    EXPECT_EQ(count_colour(img, wxRect(10, 10, 2, 2), wxColour(29, 29, 29), 3), 4);
}

TEST(BuiltinImages, SizesAndAlphaOfEveryNumber) {
    struct picture_case {
        int number;
        int width, height;
        bool alpha;
    };
    // The last four rows are numbers 3, 5, 6 and 13 with 10060 added, and repeat the sizes of
    // those pictures.
    const picture_case cases[] = {
        {0, 20, 20, false},     {1, 20, 20, false},       {2, 24, 24, true},
        {3, 24, 24, true},      {4, 24, 24, true},        {5, 226, 60, true},
        {6, 900, 350, false},   {7, 17, 21, true},        {8, 150, 5, true},
        {9, 9, 29, true},       {10, 9, 29, true},        {11, 211, 24, true},
        {12, 176, 24, true},    {13, 199, 24, true},      {10063, 24, 24, true},
        {10065, 226, 60, true}, {10066, 900, 350, false}, {10073, 199, 24, true},
    };
    for (const picture_case& c : cases) {
        const wxImage img = builtin_image(c.number);
        ASSERT_TRUE(img.IsOk()) << c.number;
        EXPECT_EQ(img.GetWidth(), c.width) << c.number;
        EXPECT_EQ(img.GetHeight(), c.height) << c.number;
        EXPECT_EQ(img.HasAlpha(), c.alpha) << c.number;
        EXPECT_TRUE(builtin_bitmap(c.number).IsOk()) << c.number;
    }
    // The gaps around the two ranges: -1 and 14 enclose 0 to 13, 10062 and 10074 enclose 10063 to
    // 10073, and 100 lies between them. An unknown number must give an invalid image and bitmap,
    // which callers can test with IsOk.
    for (int number : {-1, 14, 100, 10062, 10074}) {
        EXPECT_FALSE(builtin_image(number).IsOk()) << number;
        EXPECT_FALSE(builtin_bitmap(number).IsOk()) << number;
    }
}

TEST(BuiltinImages, TheHighNumbersAreTheSamePicturesAsThreeToThirteen) {
    for (int n = 3; n <= 13; ++n) {
        const wxImage low = builtin_image(n);
        const wxImage high = builtin_image(n + 10060);
        // The comparison below reads the same number of bytes from both images, so their areas
        // have to agree first. Picture 3 has 24 by 24 pixels of three bytes, 1728 in all. wxImage
        // keeps alpha apart from these bytes, so only the colours are compared.
        ASSERT_EQ(low.GetWidth() * low.GetHeight(), high.GetWidth() * high.GetHeight());
        EXPECT_EQ(0, memcmp(low.GetData(), high.GetData(), low.GetWidth() * low.GetHeight() * 3))
            << n;
    }
    // Each caller gets its own copy.
    wxImage mine = builtin_image(3);
    // Writes a red value of 1 into the first pixel of this copy, then asks for picture 3 again. If
    // the change reached the stored picture, the new image would show that 1.
    mine.SetRGB(0, 0, 1, 2, 3);
    EXPECT_NE(builtin_image(3).GetRed(0, 0), 1);
}

TEST(BuiltinImages, TheArtworkIsInTheHouseStyle) {
    // The page background is dark; the logo carries the orange accent.
    const wxImage page = builtin_image(6);
    // The sum runs over all three channels: 900 by 350 pixels give 945000 bytes, at most 240975000
    // in total, which fits even a 32-bit long.
    long sum = 0;
    for (int i = 0; i < page.GetWidth() * page.GetHeight() * 3; ++i) {
        sum += page.GetData()[i];
    }
    const double mean = double(sum) / (page.GetWidth() * page.GetHeight() * 3);
    EXPECT_GT(mean, 20.0);
    EXPECT_LT(mean, 40.0);
    const wxImage logo = builtin_image(5);
    int orange = 0;
    for (int y = 0; y < logo.GetHeight(); ++y) {
        for (int x = 0; x < logo.GetWidth(); ++x) {
            // Alpha is tested so that only nearly opaque pixels count; the colour stored under a
            // transparent pixel is never seen. The accent 231, 107, 7 used elsewhere in these
            // tests meets all three colour limits.
            if (logo.GetAlpha(x, y) > 200 && logo.GetRed(x, y) > 200 && logo.GetGreen(x, y) < 130 &&
                logo.GetBlue(x, y) < 40) {
                ++orange;
            }
        }
    }
    EXPECT_GT(orange, 100);
}

TEST(AppIcon, EverySizeOfTheSetIsSquareAndPresent) {
    const wxIconBundle icons = builtin_app_icon();
    ASSERT_FALSE(icons.IsEmpty());
    for (int size : {16, 32, 48, 256}) {
        // FALLBACK_NONE makes the bundle return an invalid icon when the exact size is absent.
        // With a fallback, another size could be handed out and hide the gap.
        const wxIcon icon = icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE);
        ASSERT_TRUE(icon.IsOk()) << size;
        EXPECT_EQ(icon.GetWidth(), size);
        EXPECT_EQ(icon.GetHeight(), size);
    }
}

TEST_F(ControlsTest, StretchButtonScalesItsPictureAndTakesTheParentsColours) {
    auto* button = new stretch_bitmap_button(panel_, 10999, builtin_bitmap(0), wxPoint(10, 10),
                                             wxSize(40, 40));
    EXPECT_EQ(button->GetName(), "button");
    // Picture 0 is 20 by 20 and the button 40 by 40. The label becomes 30 by 30: enlarged, but ten
    // pixels smaller than the button each way.
    EXPECT_EQ(button->GetBitmapLabel().GetWidth(), 30);
    EXPECT_EQ(button->GetBitmapLabel().GetHeight(), 30);
    EXPECT_EQ(button->GetBackgroundColour(), panel_->GetBackgroundColour());
    EXPECT_EQ(button->GetForegroundColour(), panel_->GetForegroundColour());
    // Called without a button. For a target of 8 by 8 the 20-pixel picture has to come back as it
    // is, not as an empty or invalid bitmap.
    const wxBitmap tiny = stretch_bitmap_button::scaled(builtin_bitmap(0), wxSize(8, 8));
    EXPECT_EQ(tiny.GetWidth(), 20); // too small to shrink into: unchanged
}
