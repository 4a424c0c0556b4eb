// The visible text of a page: what a browser shows of it, for indexing all of it, and the
// places a link may land on. A pure function over the page's text, which is UTF-8 or any
// ASCII-compatible encoding: only ASCII bytes are tested.

#ifndef CERCA_VISIBILE_H_
#define CERCA_VISIBILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cerca {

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

#endif  // CERCA_VISIBILE_H_
