// Page text extraction: which text of a page is indexed.
//
// The title and paragraph scan keeps the bodies of a page's title and paragraph elements; tag
// stripping then drops the tags left inside them. The visible-text scan (visibile.h) keeps, in
// their place, all the text a browser shows. Both are pure functions over the page's text,
// which is UTF-8 or any ASCII-compatible encoding: only ASCII bytes are tested.

#ifndef CERCA_ESTRAZIONE_H_
#define CERCA_ESTRAZIONE_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace cerca {

// `frase` without its tags: each '<' up to the next '>' is dropped; a '<' with no '>' after
// it, and all that follows, is kept. A tag of an element that a browser lays out as a block, a
// line break or a box of its own stands for one space, so that the words on either side stay
// apart: address article aside audio blockquote body br button canvas caption center col
// colgroup dd details dialog dir div dl dt embed fieldset figcaption figure footer form frame
// frameset h1-h6 head header hgroup hr html iframe img input legend li link main menu meta nav
// noframes noscript object ol optgroup option p pre section select source summary table tbody
// td textarea tfoot th thead title tr track ul video, opening or closing. A tag's name is what
// follows the '<' (and a '/'), up to whitespace, '/' or '>', compared without case: <br/>,
// <BR class=x> and <img src=z.png> separate; <b>G</b>arda and super<wbr>cali stay one word.
std::string togli_tag(std::string_view frase);

// The bodies of the title and paragraph elements of a page, into `testo`, whose content it
// replaces: each body with every run of whitespace inside it made one space and followed by
// one space, the bodies one after another, then the tags dropped as `togli_tag` drops them (a
// tag may begin in one body and end in a later one). Made in one pass over the page, the tags
// dropped as the bodies are copied, 16 bytes at a time where no byte needs a look. `pagina`
// may be raw bytes: the bodies are those of the same scan over the text with every run of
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
void titoli_e_paragrafi_senza_tag(std::string_view pagina, std::string& testo);

// The same text into `testo`, and each of `posti`, places in `pagina` in ascending order, made
// the text's length once the scan has read the page up to there (inside a tag, where its '<'
// was written): no word that comes from the page before a place ends past it, and none from
// the page after it starts before it.
void titoli_e_paragrafi_senza_tag(std::string_view pagina, std::string& testo,
                                  std::span<std::size_t> posti);

}  // namespace cerca

#endif  // CERCA_ESTRAZIONE_H_
