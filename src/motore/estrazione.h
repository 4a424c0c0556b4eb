// Page text extraction: which text of a page is indexed.
//
// The title and paragraph scan keeps the bodies of a page's title and paragraph elements; tag
// stripping then drops the tags left inside them. The visible-text scan keeps, in their place,
// all the text a browser shows. Both are pure functions over the page's
// text, which is UTF-8 or any ASCII-compatible encoding: only ASCII bytes are tested.

#ifndef CERCA_ESTRAZIONE_H_
#define CERCA_ESTRAZIONE_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The visible text of a page, for indexing all of it, its tags read as a browser's tokenizer
// reads them: everything outside tags, comments and the contents of script, style and template
// elements, each separating tag made one space: those that `togli_tag` lists, and search
// listing xmp plaintext meter progress, which separate here only. A tag begins at '<'
// followed by an ASCII letter, '/', '!' or '?'. A start or end tag ('<' then a letter, or "</"
// then a letter) ends at the first '>' outside its quoted attribute values: a value is quoted
// when '"' or '\'' follows an '=', after optional whitespace, and runs to the same quote; when
// that quote never comes, the first '>' after it ends the tag. Any other tag ends at the next
// '>'. A tag with no end runs to the end of the page, and nothing of it is text, but "</" at
// the very end is. A '<' that begins no tag is text. A comment runs from "<!--" to the next
// "-->" or "--!>"; "<!-->" and "<!--->" are whole, empty comments. The contents of a script,
// style or template element run to the next "</script", "</style" or "</template" (letters in
// either case) and the end of that tag. A comment or such an element left open runs to the end
// of the page. Attribute values are no text.
//
// With `senza_navigazione`, navigation is left out too: the contents of a <nav> element, and of
// any element whose start tag has a `role` attribute whose first word is "navigation", a
// `hidden` attribute, an `aria-hidden` attribute of value "true" (names and these values in
// either case), or, on a div, a `class` attribute whose words include "navheader" or
// "navfooter". Of an attribute given twice the first counts. The attributes are read from
// the bytes after the tag's name up to its '>': whitespace and '/' between them are skipped; a
// name runs from its first byte to whitespace, '/', '>' or '='; after it, optional whitespace,
// '=' and optional whitespace give it a value, quoted by '"' or '\'' up to the same quote (or
// the tag's end), else up to whitespace or '>'. Values are compared as written. Such an
// element stands for one space, and writes nothing more up to its matching end tag, counting
// the start and end tags of its name inside it (and nothing inside comments and script, style
// or template contents, which are read as above); one never closed runs to the end of the
// page; a void element (area base basefont bgsound br col embed frame hr img input keygen
// link meta param source track wbr) has no contents. The tags of script, style and template
// elements, and of elements whose names are longer than 16 bytes, open no navigation.
std::string testo_visibile(std::string_view pagina, bool senza_navigazione = false);

// A start tag that a link may land on: one with an `id` attribute, or an <a> with a `name`
// attribute, of a value that is not empty.
struct ancora {
  std::size_t nella_pagina;  // one past the tag's '>', in the page
  std::size_t nel_testo;     // the visible text's length once the tag is read
  std::string valore;        // the later of the two values, references decoded
};

// The visible text, as `testo_visibile(pagina, senza_navigazione)` makes it, and into `ancore`
// (replaced) each start tag that a link may land on, in page order, inside navigation too.
// The attributes are read as above; of an attribute given twice the first counts, and of an
// `id` and a `name` the later one; the value's references are decoded as
// `decodifica_riferimenti_come_browser` decodes them.
std::string testo_visibile(std::string_view pagina, bool senza_navigazione,
                           std::vector<ancora>& ancore);

}  // namespace cerca

#endif  // CERCA_ESTRAZIONE_H_
