// The nesting the parser will build, followed from the tags as they are read: which elements
// are open at each point, which formatting elements the parser will reopen, and whether its
// state is more than that.
#pragma once

#include "element_kinds.h"
#include "parser_input.h"

#include <gumbo.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace bindery::epub {

// Follows the nesting the parser will build, so that a start tag that would open an element
// deeper than max_nesting_depth is made text before the parser sees it, and a long text is
// cut only where the parser's state is what the start tags of the open elements rebuild.
// Besides the open elements it follows the parser's list of formatting elements to reopen
// (those that something other than their own end tag closed are reopened before the next
// text or inline tag); where the parser's state is more than it follows (a formatting
// element closed out of order, the same kind of element with attributes four times over),
// it is tangled for good, and no cut falls after that.
class NestingGuard {
public:
    using TagId = html::TagId;
    static bool is_formatting(TagId t) { return element_kinds::is_formatting(t); }
    static bool is_table_part(TagId t) { return element_kinds::is_table_part(t); }
    static constexpr TagId id(GumboTag tag) { return TagId(tag); }

    NestingGuard() = default;
    explicit NestingGuard(std::vector<OpenElement> open) : open_(std::move(open)) {}

    // Whether the start tag `tag_text` (text[begin, end)) may open its element.
    bool admit(TagId tag, bool self_closing, bool foreign, size_t begin, size_t end, std::string_view tag_text)
    {
        if (foreign) {
            if (self_closing)
                return true;  // the parser closes it at once
            // In SVG or MathML, a formatting element's name is HTML breaking out of it, or HTML
            // where a drawing or formula holds text: which of them, the guard does not follow.
            if (is_formatting(tag))
                tangled_ = true;
        } else {
            if (is_table_part(tag) && !in_table())
                return true;  // the parser ignores it
            if (tag == GUMBO_TAG_A && has_formatting(tag))
                tangled_ = adopted_ = true;  // the parser's adoption of the link left open
            close_implied_by(tag);           // <hr> is void and still closes a paragraph
            if (reopens_formatting(tag))
                text();
            if ((tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH) && self_closing)
                return true;
            if (html::is_void_element(tag))
                return true;
        }
        const size_t depth = depth_inside() + 1 + (foreign ? 0 : implied_before(tag));
        if (depth > max_nesting_depth) {
            text();  // the tag is text
            return false;
        }
        OpenElement element{tag, begin, end, false, depth};
        if (!foreign && is_formatting(tag) && !in_cell()) {
            if (in_table())
                tangled_ = true;  // the parser moves it out of the table
            element.active = true;
            noahs_ark(tag, has_attributes(tag_text));
        }
        open_.push_back(element);
        ++version_;
        return true;
    }

    // Text reaches the parser, which first reopens the formatting elements closed by
    // something other than their own end tag.
    void text()
    {
        if (closed_.empty())
            return;
        if (in_cell())
            return;  // inside a cell the parser reopens only what the cell opened
        if (in_table()) {
            tangled_ = true;  // the parser moves such text out of the table
            return;
        }
        for (OpenElement& e : closed_) {
            e.depth = depth_inside() + 1;
            open_.push_back(e);
        }
        closed_.clear();
        ++version_;
    }

    // Closes the element; returns whether it was the innermost one open, as well-nested
    // markup has it.
    bool end(TagId tag, bool foreign)
    {
        // In SVG or MathML an end tag of a formatting element may close one outside the
        // drawing, out of order: the parser adopts it as in HTML.
        if (foreign && is_formatting(tag))
            adopted_ = true;
        if (!foreign && is_formatting(tag)) {
            // A formatting element closed before, by something else: the parser forgets it.
            for (size_t k = closed_.size(); k-- > 0;) {
                if (closed_[k].tag == tag) {
                    closed_.erase(closed_.begin() + long(k));
                    ++version_;
                    return false;
                }
            }
        }
        // The end tag of an element neither special nor formatting closes it only where no
        // special element stands inside it; else the parser ignores it.
        const bool any_other = !foreign && !is_special(tag) && !is_formatting(tag);
        for (size_t k = open_.size(); k-- > 0;) {
            if (any_other && open_[k].tag != tag && is_special(open_[k].tag))
                return false;
            if (open_[k].tag == tag) {
                const bool innermost = k + 1 == open_.size();
                // Closing a formatting element out of order moves elements about; closing
                // anything else closes the plain elements inside it, and the formatting
                // ones among them are reopened later.
                const bool drawing = foreign || tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH;
                if (!innermost && (is_formatting(tag) || drawing || !only_plain_from(k + 1)))
                    tangled_ = true;
                adopted_ |= !innermost && is_formatting(tag);
                close_from(k + 1);
                open_.pop_back();  // the element itself leaves the list as well
                ++version_;
                return innermost;
            }
            if (is_scope_boundary(open_[k].tag))
                break;
        }
        // A </p> with no paragraph open in button scope the parser reads as an empty paragraph,
        // opened and closed where it stands: nothing it holds open changes, nor its list.
        if (!foreign && tag == GUMBO_TAG_P)
            return false;
        // An end tag of an element open nowhere (and for a formatting element, not in the list
        // either) the parser ignores: text about HTML that names an end tag. But for </br>,
        // which it reads as a line break, and a heading's, which closes any heading.
        if (!foreign && tag != GUMBO_TAG_BR && !has_formatting(tag)
            && std::none_of(open_.begin(), open_.end(), [tag](const OpenElement& e) {
                   return e.tag == tag || (is_heading(tag) && is_heading(e.tag));
               }))
            return false;
        tangled_ = true;
        adopted_ |= is_formatting(tag);  // where the guard lost the element, the parser may adopt it
        return false;
    }

    // Where the parser would adopt a formatting element of kind `tag` (its end tag, or for a
    // link the start tag of another): the place in open() of the element, when what stands
    // inside it can be closed in order and opened again by its start tags instead (blocks,
    // lists, inline elements), so that no element opened before moves (InputPreparer's
    // close_in_order). Nothing where the parser would do something else, or the guard cannot
    // tell what.
    std::optional<size_t> closable_in_order(TagId tag) const
    {
        if (tangled_ || !closed_.empty() || !is_formatting(tag))
            return std::nullopt;
        for (size_t k = open_.size(); k-- > 0;) {
            const OpenElement& e = open_[k];
            if (e.tag == tag)
                return e.active ? std::optional<size_t>(k) : std::nullopt;
            if (is_scope_boundary(e.tag) || !reopens_by_start_tag(e.tag))
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Whether the text may be cut here: nothing open but elements that the start tags
    // alone reopen as they were, with the same formatting elements for the parser to reopen.
    bool at_cut() const
    {
        if (tangled_ || !closed_.empty())
            return false;
        // Asked after every tag once a piece is long enough: the answer is kept until the
        // elements open change.
        if (cut_version_ != version_) {
            cut_version_ = version_;
            cut_ = std::all_of(open_.begin(), open_.end(), [](const OpenElement& e) { return may_stay_open(e.tag); })
                && start_tags_rebuild_list();
        }
        return cut_;
    }

    const std::vector<OpenElement>& open() const { return open_; }
    void move_open(std::vector<OpenElement> open)
    {
        Q_ASSERT(open.size() == open_.size());
        open_ = std::move(open);
        ++version_;
    }

    // Whether a formatting element was closed out of order where the guard could not follow
    // (or, without InputPreparer's close_in_order, at all): the parser then moves elements
    // opened before into new places, which pieces cut before cannot follow.
    bool adopted() const { return adopted_; }

    bool in_table() const
    {
        return std::any_of(open_.begin(), open_.end(), [](const OpenElement& e) {
            return e.tag == GUMBO_TAG_TABLE || e.tag == GUMBO_TAG_TEMPLATE;
        });
    }

private:
    static bool may_stay_open(TagId t) { return element_kinds::may_stay_open(t); }

    // How deep the parser has the innermost element open.
    size_t depth_inside() const { return open_.empty() ? 0 : open_.back().depth; }
    // The elements the parser opens by itself around a table's row or cell written without
    // them: a body, and a row.
    size_t implied_before(TagId tag) const
    {
        if (open_.empty() || (tag != GUMBO_TAG_TR && tag != GUMBO_TAG_TD && tag != GUMBO_TAG_TH))
            return 0;
        const TagId inside = open_.back().tag;
        const bool cell = tag != GUMBO_TAG_TR;
        if (inside == GUMBO_TAG_TABLE)
            return cell ? 2 : 1;
        if (cell && (inside == GUMBO_TAG_TBODY || inside == GUMBO_TAG_THEAD || inside == GUMBO_TAG_TFOOT))
            return 1;
        return 0;
    }
    // Elements whose start tag read again opens them as they were: what may stand inside an
    // element closed in order.
    static bool reopens_by_start_tag(TagId t)
    {
        switch (t) {
        // clang-format off
        case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_LI: case GUMBO_TAG_DL: case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
            // clang-format on
            return true;
        default:
            return may_stay_open(t);
        }
    }

    static bool reopens_formatting(TagId t) { return element_kinds::reopens_formatting(t); }
    static bool is_scope_boundary(TagId t) { return element_kinds::is_scope_boundary(t); }
    static bool closes_paragraph(TagId t) { return element_kinds::closes_paragraph(t); }
    static bool is_heading(TagId t) { return element_kinds::is_heading(t); }
    static bool is_special(TagId t) { return element_kinds::is_special(t); }

    // Closes the elements from `k` up; the formatting elements among them in the parser's
    // list stay there, to be reopened. In the list they come before those closed already,
    // which stood above them: the parser reopens them in the list's order.
    void close_from(size_t k)
    {
        std::vector<OpenElement> closing;
        for (size_t j = k; j < open_.size(); ++j)
            if (open_[j].active)
                closing.push_back(open_[j]);
        closed_.insert(closed_.begin(), closing.begin(), closing.end());
        open_.resize(k);
        ++version_;
    }

    // Whether the elements from `k` up are all plain: an end tag closes them on its way.
    bool only_plain_from(size_t k) const
    {
        for (size_t j = k; j < open_.size(); ++j)
            if (is_special(open_[j].tag))
                return false;
        return true;
    }

    bool in_cell() const
    {
        return std::any_of(open_.begin(), open_.end(), [](const OpenElement& e) {
            return e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH || e.tag == GUMBO_TAG_CAPTION;
        });
    }

    // Whether an element of this kind is in the parser's list of formatting elements.
    bool has_formatting(TagId tag) const
    {
        return std::any_of(open_.begin(), open_.end(), [tag](const OpenElement& e) { return e.active && e.tag == tag; })
            || std::any_of(closed_.begin(), closed_.end(), [tag](const OpenElement& e) { return e.tag == tag; });
    }

    // A start tag with attributes: the parser tells alike formatting elements by them.
    static bool has_attributes(std::string_view tag_text)
    {
        size_t k = 1;
        while (k < tag_text.size() && tag_text[k] != '>' && tag_text[k] != '/' && !html::is_html_space(tag_text[k]))
            ++k;
        for (; k < tag_text.size() && tag_text[k] != '>'; ++k)
            if (tag_text[k] != '/' && !html::is_html_space(tag_text[k]))
                return true;
        return false;
    }

    // The parser keeps three alike formatting elements at most: a fourth forgets the first.
    // Alike is the same name and attributes; with attributes the guard cannot tell for sure.
    void noahs_ark(TagId tag, bool attributes)
    {
        size_t alike = 0;
        for (const OpenElement& e : open_)
            alike += e.active && e.tag == tag ? 1 : 0;
        for (const OpenElement& e : closed_)
            alike += e.tag == tag ? 1 : 0;
        if (alike < 3)
            return;
        if (attributes || any_with_attributes(tag)) {
            tangled_ = true;
            return;
        }
        for (OpenElement& e : open_)
            if (e.active && e.tag == tag) {
                e.active = false;
                ++version_;
                return;
            }
        for (size_t k = 0; k < closed_.size(); ++k)
            if (closed_[k].tag == tag) {
                closed_.erase(closed_.begin() + long(k));
                ++version_;
                return;
            }
    }
    bool any_with_attributes(TagId tag) const
    {
        for (const OpenElement& e : open_)
            if (e.active && e.tag == tag && e.end - e.begin != tag_length(tag))
                return true;
        for (const OpenElement& e : closed_)
            if (e.tag == tag && e.end - e.begin != tag_length(tag))
                return true;
        return false;
    }
    // The length of the start tag written without attributes: "<b>".
    static size_t tag_length(TagId tag) { return html::tag_name(tag).size() + 2; }

    // Whether the start tags of the open elements, read again from nothing, give the same
    // list of formatting elements as the text so far: the piece after a cut is parsed so.
    // Read again, they leave in the list the last three of each kind (alike when they have
    // no attributes; with attributes the guard cannot tell, and says no past three).
    bool start_tags_rebuild_list() const
    {
        std::array<std::uint16_t, GUMBO_TAG_LAST + 1> of_kind{};
        std::array<bool, GUMBO_TAG_LAST + 1> with_attributes{};
        for (const OpenElement& e : open_)
            if (is_formatting(e.tag)) {
                ++of_kind[e.tag];
                with_attributes[e.tag] = with_attributes[e.tag] || e.end - e.begin != tag_length(e.tag);
            }
        std::array<std::uint16_t, GUMBO_TAG_LAST + 1> seen{};
        for (const OpenElement& e : open_) {
            if (!is_formatting(e.tag)) {
                if (e.active)
                    return false;
                continue;
            }
            const unsigned count = of_kind[e.tag];
            if (count > 3 && with_attributes[e.tag])
                return false;
            const bool listed = unsigned(seen[e.tag]++) + 3 >= count;
            if (listed != e.active)
                return false;
        }
        return true;
    }

    // Pops to the nearest element among `tags`, unless a boundary comes first.
    void close_nearest(std::initializer_list<TagId> tags, std::initializer_list<TagId> stops)
    {
        for (size_t k = open_.size(); k-- > 0;) {
            const TagId t = open_[k].tag;
            if (std::find(tags.begin(), tags.end(), t) != tags.end()) {
                close_from(k);
                return;
            }
            if (is_scope_boundary(t) || std::find(stops.begin(), stops.end(), t) != stops.end())
                return;
        }
    }

    // An <li> closes the open <li> (a <dd> or <dt> either of those) unless a special
    // element other than address, div or p stands between.
    void close_list_item(std::initializer_list<TagId> items)
    {
        for (size_t k = open_.size(); k-- > 0;) {
            const TagId t = open_[k].tag;
            if (std::find(items.begin(), items.end(), t) != items.end()) {
                close_from(k);
                return;
            }
            if (is_special(t) && t != GUMBO_TAG_ADDRESS && t != GUMBO_TAG_DIV && t != GUMBO_TAG_P)
                return;
        }
    }

    void close_implied_by(TagId t)
    {
        if (closes_paragraph(t))
            close_nearest({id(GUMBO_TAG_P)}, {});
        switch (t) {
        case GUMBO_TAG_LI:
            close_list_item({id(GUMBO_TAG_LI)});
            break;
        // clang-format off
        case GUMBO_TAG_DT: case GUMBO_TAG_DD:
            // clang-format on
            close_list_item({id(GUMBO_TAG_DT), id(GUMBO_TAG_DD)});
            break;
        case GUMBO_TAG_TR:
            close_nearest({id(GUMBO_TAG_TR)}, {id(GUMBO_TAG_TBODY), id(GUMBO_TAG_THEAD), id(GUMBO_TAG_TFOOT)});
            break;
        // clang-format off
        case GUMBO_TAG_TD: case GUMBO_TAG_TH:
            // clang-format on
            close_nearest({id(GUMBO_TAG_TD), id(GUMBO_TAG_TH)}, {id(GUMBO_TAG_TR)});
            break;
        // clang-format off
        case GUMBO_TAG_OPTION: case GUMBO_TAG_OPTGROUP:
            // clang-format on
            if (!open_.empty() && open_.back().tag == GUMBO_TAG_OPTION) {  // only the innermost
                open_.pop_back();
                ++version_;
            }
            break;
        // clang-format off
        case GUMBO_TAG_A: case GUMBO_TAG_NOBR: case GUMBO_TAG_BUTTON: {
            // clang-format on
            const size_t before = open_.size();
            close_nearest({t}, {});
            if (open_.size() != before) {
                tangled_ = adopted_ = true;  // the parser's adoption of misnested tags
                // Which takes the element out of the list of those to reopen, as its end tag
                // would: it is not opened again (nor nested deeper than the parser has it).
                if (t != GUMBO_TAG_BUTTON && !closed_.empty() && closed_.front().tag == t)
                    closed_.erase(closed_.begin());
            }
            break;
        }
        default:
            if (is_heading(t) && !open_.empty() && is_heading(open_.back().tag)) {
                open_.pop_back();
                ++version_;
            }
            break;
        }
    }

    std::vector<OpenElement> open_;
    // Formatting elements of the parser's list that something other than their own end tag
    // closed, in its order: reopened before the next text.
    std::vector<OpenElement> closed_;
    bool tangled_ = false;  // the parser's state is more than the guard follows, for good
    // Counts the changes to the elements open and to the list, and what at_cut() found for
    // the count it last saw.
    std::uint64_t version_ = 0;
    mutable std::uint64_t cut_version_ = ~std::uint64_t(0);
    mutable bool cut_ = false;
    bool adopted_ = false;
};

}  // namespace bindery::epub
