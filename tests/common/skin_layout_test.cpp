// Loading skins: which layout a movie size picks, what ends the search, and
// that damaged layouts give no widgets.
#include "image_widget.h"
#include "render_fixtures.h"
#include "text_widget.h"
#include "video_combiner.h"

#include <gtest/gtest.h>

using namespace render_test;

namespace {

// A combiner with a skin written to a fresh folder.
struct skin_case {
    // Printed with a failed check, since the cases share one loop and the line number alone would
    // not tell which of them failed.
    const char* what;
    // The whole text of the file. Cases that test a missing declaration or an empty file give it
    // raw instead of passing it through layout().
    std::string body;
    int width;
    int height;
    // Needed beside the widget count, because a count of 0 is ambiguous: an empty layout of the
    // right size loads, while a damaged one does not.
    bool loads;
    size_t widgets;
};

// Always writes the same file name, so a second call with the same folder replaces the skin.
// load_skin is given the folder, not the file.
bool load(const temp_dir& dir, const std::string& text, int w, int h, video_combiner* c) {
    dir.write("layout.xml", text);
    return c->load_skin(dir.path(), w, h);
}

} // namespace

TEST(SkinLayout, ChoiceAndEndOfSearch) {
    // The two layouts hold different numbers of widgets, so the count alone shows which of them
    // was picked.
    const std::string two_sizes = "<trskin>\n"
                                  "<skin width=\"1280\" height=\"720\">\n"
                                  "<text_widget x=\"1\">a</text_widget>\n"
                                  "</skin>\n"
                                  "<skin width=\"848\" height=\"480\">\n"
                                  "<text_widget x=\"2\">b</text_widget>\n"
                                  "<image_widget x=\"3\"/>\n"
                                  "</skin>\n"
                                  "</trskin>\n";
    // Element names match by leading part: "sk" passes for "skin" and "text_w" for "text_widget",
    // but "bars" and "routes" are longer than "bar" and "route" without leading to a known name,
    // so that case counts 4 of its 6 elements. The root works the other way: "trskinlayout" passes
    // because it begins with "trskin". Damage inside the chosen layout fails the load and drops
    // the widgets read before it.
    const skin_case cases[] = {
        {"the second size", layout(two_sizes), 848, 480, true, 2},
        {"the first size", layout(two_sizes), 1280, 720, true, 1},
        {"no layout of the size", layout(two_sizes), 1920, 1080, false, 0},
        {"root with more letters",
         layout("<trskinlayout><skin width=\"4\" height=\"2\">"
                "<text_widget/></skin></trskinlayout>"),
         4, 2, true, 1},
        {"root not a skin layout", layout("<trski><skin width=\"4\" height=\"2\"/></trski>"), 4, 2,
         false, 0},
        {"another element ends the search",
         layout("<trskin><skin width=\"1\" height=\"1\"/><other/>"
                "<skin width=\"4\" height=\"2\"><text_widget/></skin></trskin>"),
         4, 2, false, 0},
        {"a leading part of \"skin\" counts as one",
         layout("<trskin><sk width=\"4\" height=\"2\"><text_widget/></sk></trskin>"), 4, 2, true,
         1},
        {"a layout without height is passed over",
         layout("<trskin><skin width=\"4\"><text_widget/></skin>"
                "<skin width=\"4\" height=\"2\"/></trskin>"),
         4, 2, true, 0},
        {"empty layout of the size", layout("<trskin><skin width=\"4\" height=\"2\"/></trskin>"), 4,
         2, true, 0},
        {"root without children", layout("<trskin></trskin>"), 4, 2, false, 0},
        {"unknown elements are skipped, order kept",
         layout("<trskin><skin width=\"4\" height=\"2\"><text_widget/><map/>"
                "<image_w/><text_w/></skin></trskin>"),
         4, 2, true, 3},
        {"the drawn widgets by their names or leading parts",
         layout("<trskin><skin width=\"4\" height=\"2\"><route_widget/><profile/>"
                "<gauge_widget/><bar/><bars/><routes/></skin></trskin>"),
         4, 2, true, 4},
        {"no declaration", "<trskin><skin width=\"4\" height=\"2\"/></trskin>", 4, 2, false, 0},
        {"empty file", "", 4, 2, false, 0},
        {"a stray end tag among the widgets",
         layout("<trskin><skin width=\"4\" height=\"2\"><text_widget/></d><text_widget/>"
                "</skin></trskin>"),
         4, 2, false, 0},
        {"a nameless element among the widgets",
         layout("<trskin><skin width=\"4\" height=\"2\"><text_widget/><></skin></trskin>"), 4, 2,
         false, 0},
        {"an unquoted value is only ignored",
         layout("<trskin><skin width=\"4\" height=\"2\"><text_widget/><text_widget x=1/>"
                "</skin></trskin>"),
         4, 2, true, 2},
        {"cut off inside the layout",
         layout("<trskin><skin width=\"4\" height=\"2\"><text_widget x=\"1\">a</text_wid"), 4, 2,
         false, 0},
        {"cut off inside a tag",
         layout("<trskin><skin width=\"4\" height=\"2\"><image_widget bitmap=\"a"), 4, 2, false, 0},
        {"negative size", layout("<trskin><skin width=\"-4\" height=\"2\"/></trskin>"), -4, 2, true,
         0},
    };
    for (const skin_case& c : cases) {
        // Folder and combiner are new for each case, so neither a file nor widgets of the case
        // before can make this one pass.
        temp_dir dir;
        video_combiner combiner;
        EXPECT_EQ(load(dir, c.body, c.width, c.height, &combiner), c.loads) << c.what;
        EXPECT_EQ(combiner.widget_count(), c.widgets) << c.what;
    }
}

TEST(SkinLayout, ReloadingReplacesWidgetsAndFailureClearsThem) {
    temp_dir dir;
    video_combiner combiner;
    ASSERT_TRUE(load(dir,
                     layout("<trskin><skin width=\"4\" height=\"2\"><text_widget/><text_widget/>"
                            "</skin></trskin>"),
                     4, 2, &combiner));
    EXPECT_EQ(combiner.widget_count(), 2u);
    // The file is unchanged and whole; only the size has no layout. That is still a failure, and
    // it must not leave the two old widgets in place.
    EXPECT_FALSE(combiner.load_skin(dir.path(), 8, 8));
    EXPECT_EQ(combiner.widget_count(), 0u);
    // Fills the combiner again, so that the count of 0 after the missing folder shows a clearing
    // and not just what the failure before had left.
    EXPECT_TRUE(combiner.load_skin(dir.path(), 4, 2));
    EXPECT_FALSE(combiner.load_skin(dir.file("missing"), 4, 2));
    EXPECT_EQ(combiner.widget_count(), 0u);
}

TEST(SkinLayout, TextWidgetAttributesAndDefaults) {
    const std::string text = layout(
        "<trskin><skin width=\"4\" height=\"2\">\n"
        "<text_widget/>\n"
        "<text_widget x=\"-5\" y=\"7\" width=\"100\" height=\"30\" halign=\"Right\" "
        "valign=\"c\" color=\"#00FF0000\" size=\"40\" font=\"a.ttf\" peak=\"TRUE\">"
        "{VELOCITY}</text_widget>\n"
        "<text_widget halign=\"middle\" valign=\"top\" color=\"255\" peak=\"yes\"></text_widget>\n"
        "<text_widget valign=\"bottomless\">x</text_widget>\n"
        "</skin></trskin>");
    temp_dir dir;
    dir.write("layout.xml", text);
    zxml_doc doc;
    ASSERT_EQ(zxml_open(&doc, text.c_str()), 1);
    // Two steps down, from the root to the skin and on to its first widget. A widget reads the
    // element the document stands on, so each one has to be built before zxml_next moves on.
    ASSERT_EQ(zxml_child(&doc), 1);
    ASSERT_EQ(zxml_child(&doc), 1);

    text_widget plain(doc, dir.path());
    EXPECT_EQ(plain.x(), 0);
    EXPECT_EQ(plain.y(), 0);
    EXPECT_EQ(plain.box_width(), 0);
    EXPECT_EQ(plain.box_height(), 0);
    EXPECT_EQ(plain.halign(), TEXT_ALIGN_START);
    EXPECT_EQ(plain.valign(), TEXT_ALIGN_END);
    EXPECT_EQ(plain.colour(), 0xFFFFFFFFu);
    EXPECT_EQ(plain.font_size(), 12);
    // The default font stays a bare name, while a font named in the layout is looked for in the
    // skin's folder, as the next widget shows.
    EXPECT_EQ(plain.font_path(), "arial.ttf");
    EXPECT_FALSE(plain.peak());
    // A self-closing element has no template of its own.
    EXPECT_EQ(plain.template_text(), TEXT_WIDGET_BANNER);

    ASSERT_EQ(zxml_next(&doc), 1);
    text_widget set(doc, dir.path());
    EXPECT_EQ(set.x(), -5);
    EXPECT_EQ(set.y(), 7);
    EXPECT_EQ(set.box_width(), 100);
    EXPECT_EQ(set.box_height(), 30);
    // Values are matched without regard to case ("Right", "TRUE") and may be shortened ("c" for
    // the centre). A colour with "#" is read as hexadecimal.
    EXPECT_EQ(set.halign(), TEXT_ALIGN_END);
    EXPECT_EQ(set.valign(), TEXT_ALIGN_CENTER);
    EXPECT_EQ(set.colour(), 0x00FF0000u);
    EXPECT_EQ(set.font_size(), 40);
    EXPECT_EQ(set.font_path(), dir.path() + "/a.ttf");
    EXPECT_TRUE(set.peak());
    EXPECT_EQ(set.template_text(), "{VELOCITY}");

    ASSERT_EQ(zxml_next(&doc), 1);
    text_widget other(doc, dir.path());
    // "middle" is not a known alignment and falls back to the start, and "yes" does not count as
    // true. A colour without "#" is decimal, so "255" gives 255.
    EXPECT_EQ(other.halign(), TEXT_ALIGN_START);
    EXPECT_EQ(other.valign(), TEXT_ALIGN_START);
    EXPECT_EQ(other.colour(), 255u);
    EXPECT_FALSE(other.peak());
    EXPECT_EQ(other.template_text(), TEXT_WIDGET_BANNER); // empty element

    ASSERT_EQ(zxml_next(&doc), 1);
    text_widget bottom(doc, dir.path());
    // The same result as with no valign at all: vertical alignment defaults to the end, horizontal
    // alignment to the start.
    EXPECT_EQ(bottom.valign(), TEXT_ALIGN_END);
    EXPECT_EQ(bottom.template_text(), "x");
}

TEST(SkinLayout, ImageWidgetAttributesAndDefaults) {
    const std::string text =
        layout("<trskin><skin width=\"4\" height=\"2\">"
               "<image_widget x=\"3\" y=\"-4\" bitmap=\"p.png\" ablend=\"128\" "
               "transparent=\"#00FF00FF\"/><image_widget/></skin></trskin>");
    temp_dir dir;
    zxml_doc doc;
    ASSERT_EQ(zxml_open(&doc, text.c_str()), 1);
    ASSERT_EQ(zxml_child(&doc), 1);
    ASSERT_EQ(zxml_child(&doc), 1);
    image_widget set(doc, dir.path());
    EXPECT_EQ(set.x(), 3);
    EXPECT_EQ(set.y(), -4);
    EXPECT_EQ(set.alpha(), 128);
    EXPECT_TRUE(set.transparent_set());
    EXPECT_EQ(set.transparent(), 0x00FF00FFu);
    EXPECT_EQ(set.picture_path(), dir.path() + "/p.png");
    // A picture that cannot be loaded leaves a null pointer but does not undo the widget: its
    // position, alpha and path are still set, so users of picture() have to check it.
    EXPECT_EQ(set.picture(), nullptr); // no such file

    ASSERT_EQ(zxml_next(&doc), 1);
    image_widget plain(doc, dir.path());
    EXPECT_EQ(plain.x(), 0);
    EXPECT_EQ(plain.y(), 0);
    EXPECT_EQ(plain.alpha(), 255);
    // The colour has a default value even when none is given, so transparent_set() and not the
    // colour tells whether the layout asked for one.
    EXPECT_FALSE(plain.transparent_set());
    EXPECT_EQ(plain.transparent(), 0xFFFFFF00u);
}
