// Page text extraction: which text of a page is indexed.
//
// The title and paragraph scan keeps the bodies of a page's title and paragraph elements; tag
// stripping then drops the tags left inside them. Both are pure functions over the page's
// text, which is UTF-8 or any ASCII-compatible encoding: only ASCII bytes are tested.

#ifndef CERCA_ESTRAZIONE_H_
#define CERCA_ESTRAZIONE_H_

#include <string>
#include <string_view>

namespace cerca {

// The bodies of the title and paragraph elements of a page, each followed by one space, with
// every run of whitespace inside them made one space; tags inside a body are kept. `pagina`
// may be raw bytes: the result is that of the same scan over the text with every run of
// whitespace made one space, each word followed by one.
//
// The scan stops at each '<' and tests, letters in either case, what follows it:
//   "title"  opens a title, whatever comes after the e (so <titlex opens one too);
//   "p", then '>' or whitespace, opens a paragraph, bare or with attributes (not <pre>,
//            <param> or <p/>);
//   "/ti"    closes a title (so does </tiara>);
//   "/p"     closes a paragraph (so do </pre> and </param>).
// An opener's body starts after the first '>' from its name on; an opener with no '>' after
// it opens nothing. A closer counts only while more openers than closers have been seen since
// the last body, and ends the body just before its '<'. When the counts are equal, the body of
// the latest opener up to the latest closer is written (nothing when it would be empty, but
// still the space) and the scan resumes one character past the later of the two.
std::string titoli_e_paragrafi(std::string_view pagina);

// `frase` without its tags: each '<' up to the next '>' is dropped; a '<' with no '>' after
// it, and all that follows, is kept.
std::string togli_tag(std::string_view frase);

}  // namespace cerca

#endif  // CERCA_ESTRAZIONE_H_
