/*
 * Drives a cursor-based XML reader over small layouts and compares result codes, returned spans
 * and cursor positions with expected values. The tables share one convention: 1 means found, 0
 * means nothing there, -1 means an error. Opening a text puts cursor[0] on the root's "<"; going
 * down fills the next cursor level, and moving to a sibling replaces the position at the current
 * level. Names, values and texts come back as pointer and length into the caller's text, so the
 * buffer has to outlive the doc. The later tests combine these calls into whole-document walks
 * over complete, cut and damaged layouts.
 */
#include "zxml/zxml.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The trailing newline puts a body on the second line, so each text built from this also makes the
// reader skip characters between the declaration and the root.
constexpr std::string_view k_declaration = "<?xml version=\"1.0\" encoding=\"ascii\"?>\n";

// A text in a heap block of exactly its size plus the NUL, so that under
// AddressSanitizer any read past the terminator is caught.
class text_buffer {
public:
    // Copies the view into size + 1 bytes: "<a/>" takes five, four characters and the terminator
    // that ends a scan. The source may therefore be a temporary, as it is in layout().
    explicit text_buffer(std::string_view s) : size_(s.size()), data_(new char[s.size() + 1]) {
        std::memcpy(data_.get(), s.data(), s.size());
        data_[s.size()] = '\0';
    }
    const char* get() const { return data_.get(); }
    size_t size() const { return size_; }
    // Whether [p, p + n) lies inside the text (the NUL excluded).
    bool holds(const char* p, int32_t n) const {
        // The end is inclusive so that an empty span standing on the NUL passes. After a final
        // "<a>" the element's text is p = get() + size_ with n = 0, which is a valid answer; n = 1
        // there would fail.
        return p >= get() && n >= 0 && p + n <= get() + size_;
    }

private:
    size_t size_;
    // Cursors and returned spans point into this block, so the text_buffer must stay alive for as
    // long as a doc opened on it is used.
    std::unique_ptr<char[]> data_;
};

// A document with the standard declaration in front of `body`.
text_buffer layout(std::string_view body) {
    // The concatenated string dies at the end of this statement, which is harmless because the
    // constructor has already copied its characters.
    return text_buffer(std::string(k_declaration) + std::string(body));
}

std::string name_of(const zxml_doc& doc) {
    const char* s;
    int32_t n;
    // The span is read only on a result of 1. Any other result becomes a marker no test uses as a
    // real name, so tables can expect "(none)" for a tag that was reached but cannot be read.
    if (zxml_name(&doc, &s, &n) != 1)
        return "(none)";
    return std::string(s, static_cast<size_t>(n));
}

// Offset of the current element's "<" in the text.
ptrdiff_t offset_of(const zxml_doc& doc, const text_buffer& text) {
    // Subtracting pointers is meaningful only within one block, so the doc must have been opened
    // on this same buffer.
    return doc.cursor[doc.depth] - text.get();
}

} // namespace

// ---------------------------------------------------------------- opening

TEST(ZxmlOpen, DeclarationAndRoot) {
    struct open_case {
        const char* what;
        std::string text;
        int32_t result;
        const char* root; // name of the root on success
    };
    const std::string d(k_declaration);
    // The two failure codes differ in kind. A text that does not begin with "<", or that has no
    // root to stop at after the declaration, gives 0. A first tag that is not an acceptable
    // declaration gives -1, and so does a text ending inside it. Prefixes of the expected name,
    // version and encoding are accepted, so "asc" opens while "asciiz" does not.
    const open_case cases[] = {
        {"plain layout", d + "<trskin/>", 1, "trskin"},
        {"declaration and root on one line",
         "<?xml version=\"1.0\" encoding=\"ascii\"?><skin></skin>", 1, "skin"},
        {"text between declaration and root", d + "  \n\t<trskin>", 1, "trskin"},
        {"prefix of the version", "<?xml version=\"1\" encoding=\"ascii\"?><a/>", 1, "a"},
        {"empty version", "<?xml version=\"\" encoding=\"ascii\"?><a/>", 1, "a"},
        {"prefix of the encoding", "<?xml version=\"1.0\" encoding=\"asc\"?><a/>", 1, "a"},
        {"prefix of the name", "<?xm version=\"1.0\" encoding=\"ascii\"?><a/>", 1, "a"},
        {"attributes in another order", "<?xml encoding=\"ascii\" version=\"1.0\"?><a/>", 1, "a"},
        {"empty text", "", 0, nullptr},
        {"blank line before the declaration", "\n" + d + "<trskin/>", 0, nullptr},
        {"space before the declaration", " " + d + "<trskin/>", 0, nullptr},
        {"byte-order mark", "\xEF\xBB\xBF" + d + "<trskin/>", 0, nullptr},
        {"declaration only", d, 0, nullptr},
        {"end tag instead of a root", d + "</trskin>", 0, nullptr},
        {"slash before the root", d + "a/b <trskin/>", 0, nullptr},
        {"slash in the declaration", "<?xml version=\"1.0\" encoding=\"ascii\"/><trskin/>", 0,
         nullptr},
        {"encoding UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", -1, nullptr},
        {"version 1.1", "<?xml version=\"1.1\" encoding=\"ascii\"?><a/>", -1, nullptr},
        {"encoding longer than ascii", "<?xml version=\"1.0\" encoding=\"asciiz\"?><a/>", -1,
         nullptr},
        {"no declaration", "<trskin></trskin>", -1, nullptr},
        {"name longer than ?xml", "<?xmlx version=\"1.0\" encoding=\"ascii\"?><a/>", -1, nullptr},
        {"no version", "<?xml encoding=\"ascii\"?><a/>", -1, nullptr},
        {"no encoding", "<?xml version=\"1.0\"?><a/>", -1, nullptr},
        {"single-quoted version", "<?xml version='1.0' encoding=\"ascii\"?><a/>", -1, nullptr},
        {"space right after <", "< ?xml version=\"1.0\" encoding=\"ascii\"?><a/>", -1, nullptr},
        {"text ends right after <", "<", -1, nullptr},
        {"text ends inside the declaration", "<?xml version=\"1.0\" enc", -1, nullptr},
        {"text ends inside a declaration value", "<?xml version=\"1.0\" encoding=\"asc", -1,
         nullptr},
        {"value runs into >", "<?xml version=\"1.0> encoding=\"ascii\"?><a/>", -1, nullptr},
        {"< inside the declaration", "<?xml version=\"1.0\" <a encoding=\"ascii\"?>", -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        text_buffer text(c.text);
        zxml_doc doc;
        // An assertion rather than an expectation, because the checks below depend on which of the
        // two outcomes occurred.
        ASSERT_EQ(zxml_open(&doc, text.get()), c.result);
        EXPECT_EQ(doc.depth, 0);
        if (c.result == 1) {
            EXPECT_EQ(*doc.cursor[0], '<');
            EXPECT_EQ(name_of(doc), c.root);
        } else {
            // A failed open leaves nothing the other operations could walk.
            EXPECT_EQ(doc.cursor[0], nullptr);
            // The moves are tried on a copy, so a faulty one could not alter the doc that the name
            // check below still reads.
            zxml_doc copy = doc;
            EXPECT_EQ(zxml_child(&copy), -1);
            EXPECT_EQ(zxml_next(&copy), -1);
            EXPECT_EQ(name_of(doc), "(none)");
        }
    }
}

TEST(ZxmlOpen, NullArguments) {
    text_buffer text = layout("<a/>");
    EXPECT_EQ(zxml_open(nullptr, text.get()), -1);
    zxml_doc doc;
    EXPECT_EQ(zxml_open(&doc, nullptr), -1);
    const char* s;
    int32_t n;
    EXPECT_EQ(zxml_name(nullptr, &s, &n), -1);
    EXPECT_EQ(zxml_child(nullptr), -1);
    EXPECT_EQ(zxml_next(nullptr), -1);
    // With a valid doc open, the null attribute name is the only bad argument left to explain the
    // -1.
    ASSERT_EQ(zxml_open(&doc, text.get()), 1);
    EXPECT_EQ(zxml_attribute(&doc, nullptr, &s, &n), -1);
}

TEST(ZxmlOpen, ReopeningStartsAgainAtTheRoot) {
    text_buffer text = layout("<r><a/></r>");
    zxml_doc doc;
    ASSERT_EQ(zxml_open(&doc, text.get()), 1);
    ASSERT_EQ(zxml_child(&doc), 1);
    ASSERT_EQ(doc.depth, 1);
    ASSERT_EQ(zxml_open(&doc, text.get()), 1);
    EXPECT_EQ(doc.depth, 0);
    EXPECT_EQ(name_of(doc), "r");
    // The first pass left cursor[1] on "<a/>". Opening again has to clear it as well as reset the
    // depth, or a stale position from the earlier walk would remain in the record.
    EXPECT_EQ(doc.cursor[1], nullptr);
}

// ---------------------------------------------------- name, attribute, text

TEST(ZxmlName, OfTheRoot) {
    struct name_case {
        const char* body;
        int32_t result;
        const char* name;
    };
    // A name runs from just after "<" to the first space, to ">" or to the "/" of an empty
    // element. The whole tag must also be well formed: "<skin" has readable letters but no ">",
    // and "<skin <b>" meets a second "<" first, so both are errors.
    const name_case cases[] = {
        {"<skin>", 1, "skin"},
        {"<skin></skin>", 1, "skin"},
        {"<skin width=\"1\">", 1, "skin"},
        {"<skin/>", 1, "skin"},
        {"<skin a=\"1\"/>", 1, "skin"},
        {"<skin  a=\"1\">", 1, "skin"},
        {"<trskin-classic>", 1, "trskin-classic"},
        // Only a space ends the name: the dialect has no tabs or line breaks
        // between a name and its attributes.
        {"<skin\ta=\"1\">", 1, "skin\ta=\"1\""},
        {"< skin>", -1, nullptr},
        {"<>", -1, nullptr},
        {"<skin", -1, nullptr},
        {"<skin a=\"1", -1, nullptr},
        {"<", -1, nullptr},
        {"<skin <b>", -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        text_buffer text = layout(c.body);
        zxml_doc doc;
        // Opening succeeds even for "<" and "<>" because it only locates the root's "<". Whether
        // the tag itself is sound is left to the call that reads it.
        ASSERT_EQ(zxml_open(&doc, text.get()), 1);
        // Both outputs start with values a failure must not leave behind, so the null and zero
        // checks below prove that the call wrote them.
        const char* s = text.get();
        int32_t n = 99;
        ASSERT_EQ(zxml_name(&doc, &s, &n), c.result);
        if (c.result == 1) {
            EXPECT_TRUE(text.holds(s, n));
            EXPECT_EQ(std::string(s, static_cast<size_t>(n)), c.name);
        } else {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(n, 0);
        }
    }
}

TEST(ZxmlName, SkinWithoutAttributesHasLengthFour) {
    text_buffer text = layout("<skin></skin>");
    zxml_doc doc;
    ASSERT_EQ(zxml_open(&doc, text.get()), 1);
    const char* s;
    int32_t n;
    ASSERT_EQ(zxml_name(&doc, &s, &n), 1);
    EXPECT_EQ(n, 4);
    // Compared by length because the span has no NUL of its own; the character after "skin" in the
    // text is ">".
    EXPECT_EQ(std::memcmp(s, "skin", 4), 0);
}

// The cursor never rests on an end tag when moved by the reader, but a doc is
// a plain record a caller can set; end tags and malformed tags have no name,
// attributes or text.
TEST(ZxmlName, EndAndMalformedTagsGiveErrors) {
    for (const char* tag :
         {"</skin>", "</skin width=\"1\">", "</skin/>", "</>", "<skin a=\"1\"<", "<skin"}) {
        SCOPED_TRACE(tag);
        text_buffer text(tag);
        zxml_doc doc;
        // Only the position is set by hand. The tag becomes the current element because the test
        // relies on a new zxml_doc starting at depth 0.
        doc.cursor[0] = text.get();
        const char* s;
        int32_t n;
        EXPECT_EQ(zxml_name(&doc, &s, &n), -1);
        EXPECT_EQ(zxml_attribute(&doc, "width", &s, &n), -1);
        EXPECT_EQ(zxml_text(&doc, &s, &n), -1);
        EXPECT_EQ(zxml_next(&doc), -1);
    }
}

TEST(ZxmlAttribute, Lookup) {
    struct attribute_case {
        const char* body;
        const char* attribute;
        int32_t result;
        const char* value;
    };
    // Searching stops at the tag's first ">", even one inside quotes. In <skin a="x>y"> the tag is
    // therefore <skin a="x>, so asking for "a" finds an unclosed value and gives -1, while asking
    // for "b" finds nothing and gives 0. A tag that never reaches ">" is an error even if the
    // wanted attribute is complete, as with a="1" followed by b="2 and the end of the text.
    const attribute_case cases[] = {
        {"<skin height=\"240\" width=\"320\">", "width", 1, "320"},
        {"<skin height=\"240\" width=\"320\">", "height", 1, "240"},
        {"<skin width=\"320\"/>", "width", 1, "320"},
        {"<skin width=\"\">", "width", 1, ""},
        {"<skin width=\"1\" width=\"2\">", "width", 1, "1"},       // first match wins
        {"<skin linewidth=\"5\" width=\"7\">", "width", 1, "7"},   // needs the space
        {"<skin src=\"img/logo.png\">", "src", 1, "img/logo.png"}, // "/" in a value
        {"<skin title=\"a &amp; b\">", "title", 1, "a &amp; b"},   // nothing unescaped
        {"<skin title=\"x='1'\">", "title", 1, "x='1'"},
        {"<skin height=\"240\"\twidth=\"320\">", "width", 0, nullptr}, // tab before the name
        {"<skin height=\"240\"\nwidth=\"320\">", "width", 0, nullptr}, // line break
        {"<skin width = \"320\">", "width", 0, nullptr},               // space around "="
        {"<skin width=\"320\">", "Width", 0, nullptr},                 // case matters
        {"<skin width='320'>", "width", 0, nullptr},                   // single quotes
        {"<skin>", "width", 0, nullptr},
        {"<skin width>", "width", 0, nullptr},
        {"<skin width=>", "width", 0, nullptr},
        {"<skin><b width=\"2\"/></skin>", "width", 0, nullptr}, // not in children
        {"<skin x> y=\"2\"/>", "x> y", 0, nullptr},             // only inside the tag
        {"<skin a=\"x>y\">", "a", -1, nullptr},                 // value runs into ">"
        {"<skin a=\">", "a", -1, nullptr},
        {"<skin a=\"x>y\">", "b", 0, nullptr},
        {"<skin a=\"1\" b=\"2", "a", -1, nullptr}, // text ends inside a value
        {"<skin a=\"1", "a", -1, nullptr},
        {"<skin a=\"1\" <", "a", -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " / " + c.attribute);
        text_buffer text = layout(c.body);
        zxml_doc doc;
        ASSERT_EQ(zxml_open(&doc, text.get()), 1);
        const char* s = text.get();
        int32_t n = 99;
        ASSERT_EQ(zxml_attribute(&doc, c.attribute, &s, &n), c.result);
        if (c.result == 1) {
            // Checked before the string is built, and it holds for empty values too: width=""
            // gives a span of length 0 between its quotes.
            EXPECT_TRUE(text.holds(s, n));
            EXPECT_EQ(std::string(s, static_cast<size_t>(n)), c.value);
        } else {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(n, 0);
        }
    }
}

TEST(ZxmlText, AfterTheCurrentTag) {
    struct text_case {
        const char* body;
        int32_t result;
        const char* text;
    };
    // The text starts after the current tag's ">" and runs to the next "<" or to the NUL,
    // whichever comes first. For <a>lead<b/>tail</a> that is "lead"; "tail" follows the child and
    // is not part of it. A ">" in the text is ordinary, but a "<" inside the tag makes the tag
    // malformed.
    const text_case cases[] = {
        {"<a>hello</a>", 1, "hello"},
        {"<a>lead<b/>tail</a>", 1, "lead"},
        {"<a></a>", 1, ""},
        {"<a/>  \n<b/>", 1, "  \n"}, // an empty element: what lies up to the next tag
        {"<a>&amp;&#65;</a>", 1, "&amp;&#65;"},
        {"<a>x > y</a>", 1, "x > y"},
        {"<a>runs to the end", 1, "runs to the end"},
        {"<a>", 1, ""},
        {"<a", -1, nullptr},
        {"<a b=\"<\">", -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        text_buffer text = layout(c.body);
        zxml_doc doc;
        ASSERT_EQ(zxml_open(&doc, text.get()), 1);
        const char* s = text.get();
        int32_t n = 99;
        ASSERT_EQ(zxml_text(&doc, &s, &n), c.result);
        if (c.result == 1) {
            EXPECT_TRUE(text.holds(s, n));
            EXPECT_EQ(std::string(s, static_cast<size_t>(n)), c.text);
        } else {
            EXPECT_EQ(s, nullptr);
        }
    }
}

// ----------------------------------------------------------------- moving

TEST(ZxmlChild, FirstChild) {
    struct child_case {
        const char* body;
        int32_t result;
        const char* child;
    };
    // From the end of the current tag the search looks for the next "<". A "/" met before it or
    // directly after it means no child, which covers "<a></a>" and also "km/h" in front of a real
    // element. Reaching the NUL with neither found is an error, since the element was never
    // closed.
    const child_case cases[] = {
        {"<a><b/></a>", 1, "b"},
        {"<a x=\"1\">\n  <b>t</b><c/></a>", 1, "b"},
        {"<a>lead text<b/></a>", 1, "b"},
        {"<a>x > y<b/></a>", 1, "b"},
        {"<a/>", 0, nullptr},
        {"<a x=\"1\"/>", 0, nullptr},
        {"<a></a>", 0, nullptr},
        {"<a> </a>", 0, nullptr},
        // A "/" before the first child hides it, wherever it stands.
        {"<a src=\"img/x.png\"><b/></a>", 0, nullptr},
        {"<a>km/h<b/></a>", 0, nullptr},
        {"<a>", -1, nullptr},
        {"<a>text", -1, nullptr},
        {"<a", -1, nullptr},
        {"<a x=\"1", -1, nullptr},
        // The child's own tag is checked by whoever reads it.
        {"<a><", 1, "(none)"},
        {"<a><b", 1, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        text_buffer text = layout(c.body);
        zxml_doc doc;
        ASSERT_EQ(zxml_open(&doc, text.get()), 1);
        // Kept to show that going down writes only the next level. The parent's position has to
        // survive, because later sibling moves compare end tags with the parent's name.
        const char* root = doc.cursor[0];
        ASSERT_EQ(zxml_child(&doc), c.result);
        EXPECT_EQ(doc.cursor[0], root);
        if (c.result == 1) {
            EXPECT_EQ(doc.depth, 1);
            EXPECT_EQ(*doc.cursor[1], '<');
            EXPECT_EQ(name_of(doc), c.child);
        } else {
            EXPECT_EQ(doc.depth, 0);
        }
    }
}

TEST(ZxmlChild, SixteenLevelsAndNoMore) {
    // 17 nested elements: the root and 16 below it.
    std::string body;
    for (int i = 0; i < 17; ++i)
        body += "<e" + std::to_string(i) + ">";
    for (int i = 16; i >= 0; --i)
        body += "</e" + std::to_string(i) + ">";
    text_buffer text = layout(body);
    zxml_doc doc;
    ASSERT_EQ(zxml_open(&doc, text.get()), 1);
    // Sixteen levels are depths 0 to 15. The root occupies depth 0, so fifteen descents fill the
    // cursor array and the last one lands on e15.
    for (int i = 1; i < ZXML_LEVELS; ++i) {
        ASSERT_EQ(zxml_child(&doc), 1) << i;
        EXPECT_EQ(doc.depth, i);
        EXPECT_EQ(name_of(doc), std::string("e").append(std::to_string(i)));
    }
    // Element e16 exists in the text but has no cursor slot. The refused call must leave both
    // depth and position alone so that the walk can continue from e15.
    const char* deepest = doc.cursor[15];
    EXPECT_EQ(zxml_child(&doc), -1);
    EXPECT_EQ(doc.depth, 15);
    EXPECT_EQ(doc.cursor[15], deepest);
    // The deepest reachable level still reads and skips normally.
    EXPECT_EQ(name_of(doc), "e15");
    // Moving on from e15 has to skip e16, which lies deeper than the cursor can go, and then meets
    // </e14>, the parent's end. Skipping is therefore not bound by the level limit.
    EXPECT_EQ(zxml_next(&doc), 0);
}

TEST(ZxmlChild, LeafAtTheDeepestLevelHasNoChild) {
    std::string body;
    for (int i = 0; i < 16; ++i)
        body += "<e>";
    // Sixteen open elements bring the cursor to depth 15, and the leaf would be the seventeenth
    // level. The end tags can be left out because descending only looks forward to the next tag.
    body += "<leaf/>";
    text_buffer text = layout(body);
    zxml_doc doc;
    ASSERT_EQ(zxml_open(&doc, text.get()), 1);
    for (int i = 1; i < ZXML_LEVELS; ++i)
        ASSERT_EQ(zxml_child(&doc), 1);
    EXPECT_EQ(zxml_child(&doc), -1); // the 17th level is refused
    // One level less: fifteen open tags and an empty element at depth 15. The answer changes from
    // -1 to 0, which shows that the limit is reported only when there is a child to enter.
    text_buffer flat = layout("<e><e><e><e><e><e><e><e><e><e><e><e><e><e><e><e/>");
    ASSERT_EQ(zxml_open(&doc, flat.get()), 1);
    for (int i = 1; i < ZXML_LEVELS; ++i)
        ASSERT_EQ(zxml_child(&doc), 1);
    EXPECT_EQ(zxml_child(&doc), 0); // no child there: nothing to refuse
}

TEST(ZxmlNext, Sibling) {
    struct next_case {
        const char* what;
        const char* body;
        int down; // zxml_child calls from the root before zxml_next
        int32_t result;
        const char* sibling; // name after a successful move
    };
    // An end tag closes an element when its name starts with the element's name, so </skins>
    // closes skin but </skin> does not close skins. Nested tags are only counted while skipping,
    // which is why <c></d> inside a passes. Below the root, running out of text right after a
    // finished element gives 0; the parent's missing end tag shows up only when the parent itself
    // is moved on.
    const next_case cases[] = {
        {"empty elements", "<r><a/><b/></r>", 1, 1, "b"},
        {"text and attributes", "<r><a>t</a>\n  <b x=\"1\">u</b></r>", 1, 1, "b"},
        {"nested content is skipped", "<r><a><c/><d>x</d><e><f/></e></a><b/></r>", 1, 1, "b"},
        {"same name nested", "<r><a><a></a></a><b/></r>", 1, 1, "b"},
        {"> in a text", "<r><a>x > y</a><b/></r>", 1, 1, "b"},
        {"> in a value ends the tag", "<r><a t=\"1>2\"></a><b/></r>", 1, 1, "b"},
        {"/ in a value", "<r><a src=\"img/x.png\"><c/></a><b/></r>", 1, 1, "b"},
        {"end tag with a space", "<r><a></a ><b/></r>", 1, 1, "b"},
        {"skins closes skin", "<r><skin></skins><b/></r>", 1, 1, "b"},
        {"inner end tags are not matched", "<r><a><c></d></a><b/></r>", 1, 1, "b"},
        {"second element at the top", "<r></r><s/>", 0, 1, "s"},
        {"the deeper level", "<r><a><c/><d/></a></r>", 2, 1, "d"},
        {"last child before the parent's end", "<r><a/></r>", 1, 0, nullptr},
        {"last child, parent with attributes", "<r x=\"1\"><a></a>\n</r>", 1, 0, nullptr},
        {"parent's end tag by prefix", "<skin><a/></skins>", 1, 0, nullptr},
        {"text ends after the child", "<r><a/>", 1, 0, nullptr},
        {"root at the end", "<r></r>", 0, 0, nullptr},
        {"empty root at the end", "<r/>\n", 0, 0, nullptr},
        {"end tag with another name", "<r><a></b></r>", 1, -1, nullptr},
        {"skin does not close skins", "<r><skins></skin><b/></r>", 1, -1, nullptr},
        {"end tag without a name", "<r><a></></r>", 1, -1, nullptr},
        {"an empty end name closes nothing", "<r><></ ><b/></r>", 1, -1, nullptr},
        {"root's end tag with another name", "<r></a>", 0, -1, nullptr},
        {"parent's end tag with another name", "<r><a/></q>", 1, -1, nullptr},
        {"end tag after the root", "<r></r></x>", 0, -1, nullptr},
        {"root's end tag twice", "<r></r></r>", 0, -1, nullptr},
        {"text ends inside the element", "<r><a>", 1, -1, nullptr},
        {"text ends inside a child", "<r><a><b>", 1, -1, nullptr},
        {"text ends inside the next tag", "<r><a/><b", 1, -1, nullptr},
        {"text ends inside a value", "<r><a/><b x=\"1", 1, -1, nullptr},
        {"text ends right after <", "<r><a/><", 1, -1, nullptr},
        {"text ends inside the end tag", "<r><a></a", 1, -1, nullptr},
        {"text ends inside the parent's end tag", "<r><a/></r", 1, -1, nullptr},
        {"< inside a nested tag", "<r><a><b <c></b></a></r>", 1, -1, nullptr},
        {"end and empty at once", "<r><a></a/></r>", 1, -1, nullptr},
        {"malformed current tag", "<r a=\"1\"<>", 0, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        text_buffer text = layout(c.body);
        zxml_doc doc;
        ASSERT_EQ(zxml_open(&doc, text.get()), 1);
        // Each descent takes the first child, so down = 2 on <r><a><c/><d/></a></r> starts at c
        // and the expected sibling is d.
        for (int i = 0; i < c.down; ++i)
            ASSERT_EQ(zxml_child(&doc), 1);
        // A full copy, since the checks below cover the depth and the parents' positions as well
        // as the level that moves.
        const zxml_doc before = doc;
        ASSERT_EQ(zxml_next(&doc), c.result);
        EXPECT_EQ(doc.depth, before.depth);
        for (int i = 0; i < before.depth; ++i)
            EXPECT_EQ(doc.cursor[i], before.cursor[i]);
        if (c.result == 1) {
            // Progress is strictly forward, which is what guarantees that a loop over siblings
            // ends.
            EXPECT_GT(doc.cursor[doc.depth], before.cursor[before.depth]);
            EXPECT_EQ(name_of(doc), c.sibling);
        } else {
            // Neither 0 nor -1 moves the cursor, so a caller can still read the last element after
            // its loop has finished.
            EXPECT_EQ(doc.cursor[doc.depth], before.cursor[before.depth]);
        }
    }
}

TEST(ZxmlNext, WalksEverySiblingInOrder) {
    text_buffer text = layout("<r><a/>text<b x=\"1\"></b><c><d/></c>\n<e/></r>");
    zxml_doc doc;
    ASSERT_EQ(zxml_open(&doc, text.get()), 1);
    ASSERT_EQ(zxml_child(&doc), 1);
    std::string names = name_of(doc);
    while (zxml_next(&doc) == 1)
        names.append(",").append(name_of(doc));
    EXPECT_EQ(names, "a,b,c,e");
    EXPECT_EQ(name_of(doc), "e");
    // The last 8 characters are "<e/></r>", so the final, unsuccessful move has left the cursor on
    // the "<" of e.
    EXPECT_EQ(offset_of(doc, text), static_cast<ptrdiff_t>(text.size() - 8));
}

// ----------------------------------------------------------------- numbers

TEST(ZxmlNumbers, Atoi) {
    struct atoi_case {
        const char* text;
        int32_t length;
        int32_t base;
        int32_t value;
    };
    // Digits accumulate as value * base + digit: "17" in base 8 is 1 * 8 + 7 = 15. Unchecked
    // characters follow the same sum, so "1a" in base 10 gives 10 + 49 = 59 and " 5" gives -16 *
    // 10 + 5 = -155. Results are kept to 32 bits, which turns 4294967295 into -1 and 4294967296
    // into 0.
    const atoi_case cases[] = {
        {"-12", 3, 10, -12},
        {"320", 3, 10, 320},
        {"0", 1, 10, 0},
        {"", 0, 10, 0},
        {"-", 1, 10, 0},
        {"12345", 3, 10, 123}, // the length given, not the NUL, ends it
        {"12", 5, 10, 12},     // but never past the NUL
        {"17", 2, 8, 15},
        {"-17", 3, 8, -15},
        {"ff", 2, 16, 255},
        {"FF", 2, 16, 255},
        {"7fffffff", 8, 16, INT32_MAX},
        {"2147483647", 10, 10, INT32_MAX},
        {"-2147483648", 11, 10, INT32_MIN},
        {"80000000", 8, 16, INT32_MIN}, // wraps, no overflow
        {"4294967295", 10, 10, -1},
        {"4294967296", 10, 10, 0},
        // Characters are not checked: each counts as its code minus "0"'s.
        {"1a", 2, 10, 1 * 10 + ('a' - '0')},
        {" 5", 2, 10, (' ' - '0') * 10 + 5},
        {"g", 1, 16, 'g' - 'a' + 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        text_buffer text(c.text);
        EXPECT_EQ(zxml_atoi(text.get(), c.length, c.base), c.value);
    }
    // A null text or a negative length counts as nothing to read and yields 0, so a caller cannot
    // tell these from a real "0".
    EXPECT_EQ(zxml_atoi(nullptr, 4, 10), 0);
    EXPECT_EQ(zxml_atoi("12", -1, 10), 0);
}

TEST(ZxmlNumbers, Hex) {
    struct hex_case {
        const char* text;
        int32_t length;
        uint32_t value;
    };
    // Unlike the decimal reader, this one stops at the first character that is not a hex digit and
    // keeps what it has: "12g4" gives 0x12. Leading white space uses up part of the 16-character
    // window, so fifteen spaces followed by "1F" give 1, the F being the seventeenth character.
    const hex_case cases[] = {
        {"FF0000", 6, 16711680u},
        {"ff0000", 6, 16711680u},
        {"00ff00ff", 8, 0x00ff00ffu},
        {"FFFFFFFF", 8, 0xFFFFFFFFu},
        {"FF0000", 2, 0xFFu},
        {"0x1F", 4, 0x1Fu},
        {"0X1f", 4, 0x1Fu},
        {"  \t\n1f", 6, 0x1Fu},
        {" 0xAb", 5, 0xABu},
        {"12g4", 4, 0x12u},
        {"12 34", 5, 0x12u},
        {"#FF", 3, 0u}, // the caller skips the "#"
        {"0x", 2, 0u},
        {"0xg", 3, 0u},
        {"", 0, 0u},
        {"-1", 2, 0u},
        {"1", 5, 1u}, // never past the NUL
        // Only the first 16 characters count.
        {"0000000000000000F", 17, 0u},
        {"000000000000001F", 16, 0x1Fu},
        {"               1F", 17, 1u},
        // Above 32 bits the value saturates.
        {"100000000", 9, 0xFFFFFFFFu},
        {"FFFFFFFFFFFFFFFF", 16, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        text_buffer text(c.text);
        EXPECT_EQ(zxml_hex(text.get(), c.length), c.value);
    }
    EXPECT_EQ(zxml_hex(nullptr, 6), 0u);
}

TEST(ZxmlNumbersDeathTest, UnsupportedBaseIsAFatalReport) {
    // None of these is 8, 10 or 16, the bases the value table uses; -10 shows that the sign is not
    // dropped before the check.
    for (int32_t base : {0, 2, 9, 36, -10}) {
        SCOPED_TRACE(base);
        // The call runs in a child process, so its abort does not end this loop. The pattern is
        // anchored at both ends, which makes the path and both numbers part of the expected text:
        // changing any of them fails the test.
        EXPECT_EXIT(zxml_atoi("12", 2, base), testing::KilledBySignal(SIGABRT),
                    "^Exception 6 occurred at zuro/src/zxml/zxml:692\n$");
    }
    // Even with nothing to read: the base is the caller's fault.
    EXPECT_DEATH(zxml_atoi("", 0, 7), "^Exception 6 occurred at zuro/src/zxml/zxml:692\n$");
}

// ------------------------------------------------------- skin layouts

namespace {

// The raw string begins directly after its parenthesis because a line break before the declaration
// would make opening return 0. It holds ten elements: the root, three skins and six widgets. They
// include a "/" in a text and in a value, a negative coordinate, both cases of hex digits, and a
// skin without children.
constexpr std::string_view k_skin_layout = R"(<?xml version="1.0" encoding="ascii"?>
<trskin name="Classic" author="Trevalon">
  <skin width="1280" height="720">
    <speed x="40" y="600" color="#FFFFFF" size="48">km/h</speed>
    <map x="960" y="20" width="300" height="300" zoom="15"/>
    <clock x="40" y="40" format="%H:%M:%S" color="#ffcc00"/>
    <image x="1100" y="650" file="images/logo.png"/>
  </skin>
  <skin width="640" height="480">
    <speed x="20" y="400" color="#FF0000"></speed>
    <altitude x="-5" y="440" color="#00ff00">m</altitude>
  </skin>
  <skin width="320" height="240"/>
</trskin>
)";

// Returns an empty string for an absent attribute, an empty value and an error alike, so it suits
// only checks that need not tell these apart.
std::string value_of(const zxml_doc& doc, const char* attribute) {
    const char* s;
    int32_t n;
    if (zxml_attribute(&doc, attribute, &s, &n) != 1)
        return "";
    return std::string(s, static_cast<size_t>(n));
}

int32_t number_of(const zxml_doc& doc, const char* attribute) {
    const char* s;
    int32_t n;
    // -999 occurs nowhere in the layout, so a number that could not be read stands out in the
    // compared output instead of passing for 0.
    if (zxml_attribute(&doc, attribute, &s, &n) != 1)
        return -999;
    // The length matters here: the span is followed by the closing quote, not by a NUL.
    return zxml_atoi(s, n, 10);
}

// A generic depth-first walk over a whole document, reading every element
// the way a loader does, working on a copy of the doc for the children.
// Records "depth name attr=value..." per element whose name could be read;
// every span returned is checked to lie inside the text.
struct walk_log {
    // Filled in document order, a parent before its children, which lets a cut document be
    // compared with the whole one index by index.
    std::vector<std::string> elements;
    bool error = false;
    // Kept apart from the error flag because a cut text is expected to end in an error but must
    // still never return a span outside itself.
    bool out_of_bounds = false;
};

// The doc is taken by value, so a recursive call moves only its own cursor, while the log is
// shared by all levels. Recursion cannot go deeper than the reader's level limit, because the
// descent is refused there.
void walk(zxml_doc doc, const text_buffer& text, walk_log& log) {
    static const char* const attributes[] = {"name", "width", "height", "x", "y", "color"};
    for (;;) {
        const char* s;
        int32_t n;
        if (zxml_name(&doc, &s, &n) != 1) {
            log.error = true;
            return;
        }
        log.out_of_bounds |= !text.holds(s, n);
        // The name is copied now because s and n are reused for the attributes and the text below.
        std::string entry = std::to_string(doc.depth) + " " + std::string(s, size_t(n));
        // Attributes are recorded in the order of this table, not of the text. The map element
        // lists x before width, yet its entry reads "2 map width=300 height=300 x=960 y=20"; its
        // zoom is not in the table and is left out.
        for (const char* a : attributes) {
            // A result of 0 just means the element lacks this attribute and adds nothing to the
            // entry; only -1 ends the walk.
            int32_t r = zxml_attribute(&doc, a, &s, &n);
            if (r == -1) {
                log.error = true;
                return;
            }
            if (r == 1) {
                log.out_of_bounds |= !text.holds(s, n);
                entry += std::string(" ") + a + "=" + std::string(s, size_t(n));
            }
        }
        if (zxml_text(&doc, &s, &n) != 1) {
            log.error = true;
            return;
        }
        log.out_of_bounds |= !text.holds(s, n);
        // Added only after the name, the attributes and the text have all been read, so a tag cut
        // in the middle leaves no partial entry behind.
        log.elements.push_back(entry);

        // Descending would move the cursor off this element, but the sibling step below has to
        // start from it, so the children get their own copy.
        zxml_doc below = doc;
        int32_t r = zxml_child(&below);
        if (r == -1) {
            log.error = true;
            return;
        }
        if (r == 1) {
            walk(below, text, log);
            // An error below ends the whole walk, since continuing at this level would record
            // elements from beyond the damaged part.
            if (log.error)
                return;
        }
        // This step also verifies the element's end tag. With a skin cut off after a complete
        // widget, the widget's own move gives 0, and the error appears here when the skin looks
        // for its end.
        r = zxml_next(&doc);
        if (r == -1)
            log.error = true;
        if (r != 1)
            return;
    }
}

walk_log walk_document(const text_buffer& text) {
    walk_log log;
    zxml_doc doc;
    int32_t r = zxml_open(&doc, text.get());
    if (r == 1)
        walk(doc, text, log);
    else
        log.error = r == -1;
    return log;
}

} // namespace

TEST(ZxmlLayout, LoaderReadsEverySkinAndWidget) {
    text_buffer text(k_skin_layout);
    zxml_doc doc;
    ASSERT_EQ(zxml_open(&doc, text.get()), 1);
    ASSERT_EQ(name_of(doc).rfind("trskin", 0), 0u);
    EXPECT_EQ(value_of(doc, "name"), "Classic");

    std::string seen;
    // Each level works on its own copy: doc stays on the root, skin moves among the skins and
    // widget among one skin's children, so no step has to find its way back up.
    zxml_doc skin = doc;
    // Declared outside the loop so that its last value can be checked afterwards: 0 is a normal
    // end, while -1 would mean the loop stopped on damage.
    int32_t more = zxml_child(&skin);
    for (; more == 1; more = zxml_next(&skin)) {
        ASSERT_EQ(name_of(skin), "skin");
        seen += "skin " + std::to_string(number_of(skin, "width")) + "x" +
                std::to_string(number_of(skin, "height")) + "\n";
        zxml_doc widget = skin;
        int32_t r = zxml_child(&widget);
        for (; r == 1; r = zxml_next(&widget)) {
            seen += "  " + name_of(widget) + " " + std::to_string(number_of(widget, "x")) + "," +
                    std::to_string(number_of(widget, "y"));
            std::string color = value_of(widget, "color");
            if (!color.empty() && color[0] == '#') {
                char hex[16];
                // The "#" is skipped and the length reduced to match, so "#ffcc00" passes six
                // digits. Padding to six keeps leading zeros, giving "00ff00" for the altitude
                // colour instead of "ff00".
                std::snprintf(hex, sizeof hex, " %06x",
                              zxml_hex(color.data() + 1, int32_t(color.size()) - 1));
                seen += hex;
            }
            const char* s;
            int32_t n;
            ASSERT_EQ(zxml_text(&widget, &s, &n), 1);
            std::string t(s, size_t(n));
            // For an empty element such as map, the text is the line break and indentation before
            // the next tag. Leaving out blank text keeps that layout white space out of the
            // result.
            if (t.find_first_not_of(" \n") != std::string::npos)
                seen += " [" + t + "]";
            seen += "\n";
        }
        ASSERT_EQ(r, 0) << "widgets of skin " << seen;
    }
    EXPECT_EQ(more, 0);
    EXPECT_EQ(seen, "skin 1280x720\n"
                    "  speed 40,600 ffffff [km/h]\n"
                    "  map 960,20\n"
                    "  clock 40,40 ffcc00\n"
                    "  image 1100,650\n"
                    "skin 640x480\n"
                    "  speed 20,400 ff0000\n"
                    "  altitude -5,440 00ff00 [m]\n"
                    "skin 320x240\n");
    // The last move returned 0 and left the cursor alone, so it still rests on the third skin.
    EXPECT_EQ(skin.depth, 1);
    EXPECT_EQ(name_of(skin), "skin");
    EXPECT_EQ(zxml_next(&doc), 0); // nothing after the root
}

// Cut the layout at every byte: inside names, attribute values, end tags,
// right after a "<". Each walk must stop on its own, return only spans inside
// the text, see the complete document's elements in the same order, and
// report an error whenever the cut falls inside a tag. Run under
// AddressSanitizer this also proves no read goes past the NUL.
TEST(ZxmlLayout, EveryTruncationEndsCleanly) {
    // The uncut walk serves as the reference, so it must itself be free of errors before anything
    // is compared with it.
    text_buffer whole(k_skin_layout);
    walk_log full = walk_document(whole);
    ASSERT_FALSE(full.error);
    ASSERT_FALSE(full.out_of_bounds);
    ASSERT_EQ(full.elements.size(), 10u);
    EXPECT_EQ(full.elements[0], "0 trskin name=Classic");
    EXPECT_EQ(full.elements[1], "1 skin width=1280 height=720");
    EXPECT_EQ(full.elements[3], "2 map width=300 height=300 x=960 y=20");

    // The first ">" belongs to the declaration, so this is the length of the shortest text that
    // holds it complete.
    const size_t declaration_end = k_skin_layout.find('>') + 1;
    const size_t root_at = k_skin_layout.find("<trskin");
    // One past the root's end tag. Only the final line break follows, so a single cut position,
    // the last one, still contains the whole document.
    const size_t root_end = k_skin_layout.find("</trskin>") + std::strlen("</trskin>");
    // Each cut keeps the characters before it. At root_at the root's "<" is still missing and
    // there is nothing to read; one character later the text ends in "<", and the name can no
    // longer be read.
    for (size_t cut = 0; cut < k_skin_layout.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        text_buffer text(k_skin_layout.substr(0, cut));
        walk_log log = walk_document(text);
        EXPECT_FALSE(log.out_of_bounds);
        // Asserted before the loop below, which uses the same index for both lists and would
        // otherwise run past the end of the full one.
        ASSERT_LE(log.elements.size(), full.elements.size());
        for (size_t i = 0; i < log.elements.size(); ++i)
            EXPECT_EQ(log.elements[i], full.elements[i]);
        if (cut == 0 || (cut >= declaration_end && cut <= root_at)) {
            // Empty, or a declaration with no root yet: nothing to read.
            EXPECT_FALSE(log.error);
            EXPECT_TRUE(log.elements.empty());
        } else if (cut < root_end) {
            // Cut in the declaration or anywhere before the root is closed.
            EXPECT_TRUE(log.error);
        } else {
            EXPECT_FALSE(log.error);
            EXPECT_EQ(log.elements.size(), full.elements.size());
        }
    }
}

TEST(ZxmlLayout, DamagedLayoutsAreRefused) {
    struct damaged_case {
        const char* what;
        const char* body;
    };
    // The damage surfaces at different calls. Moving on from speed meets </sped>, or </trskin>
    // where skin's end is due; moving on from the inner skin meets </x>. The missing quote is
    // found when width is looked up, and the unterminated tag already when its name is read.
    const damaged_case cases[] = {
        {"widget end tag misspelt", "<trskin><skin><speed></sped></skin></trskin>"},
        {"skin end tag missing", "<trskin><skin><speed/></trskin>"},
        {"closing quote missing", "<trskin><skin width=\"1280 height=720><a/></skin></trskin>"},
        {"unterminated tag", "<trskin><skin width=\"1280\"<a/></skin></trskin>"},
        {"stray end tag", "<trskin><skin></skin></x></trskin>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        text_buffer text = layout(c.body);
        EXPECT_TRUE(walk_document(text).error);
    }
}
