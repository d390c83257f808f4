/*
 * Holds the namespace, element and attribute names the engine compares against as ready-made
 * atoms, so that code uses a shared constant instead of spelling out the text. The constants are
 * `inline`, which gives the whole program one object for each name however many sources include
 * the header. A new name belongs in the group for its use.
 */
#pragma once

#include "kestrin_common/atom.h"

// Names the engine compares against, interned once.
namespace brastel_dom::atoms {

using kestrin_common::Atom;

// Namespaces.
inline const Atom html_namespace{"http://www.w3.org/1999/xhtml"};
inline const Atom svg_namespace{"http://www.w3.org/2000/svg"};
inline const Atom mathml_namespace{"http://www.w3.org/1998/Math/MathML"};

// Element local names.
inline const Atom a{"a"};
inline const Atom area{"area"};
inline const Atom body{"body"};
inline const Atom button{"button"};
inline const Atom canvas{"canvas"};
inline const Atom fieldset{"fieldset"};
inline const Atom form{"form"};
inline const Atom frame{"frame"};
inline const Atom head{"head"};
inline const Atom html{"html"};
inline const Atom iframe{"iframe"};
inline const Atom img{"img"};
inline const Atom input{"input"};
inline const Atom label{"label"};
inline const Atom link{"link"};
inline const Atom object{"object"};
inline const Atom output{"output"};
inline const Atom select{"select"};
inline const Atom style{"style"};
inline const Atom svg{"svg"};
inline const Atom textarea{"textarea"};
inline const Atom title{"title"};

// Attribute local names.
inline const Atom checked{"checked"};
// The trailing underscore is needed because `class` is a C++ keyword; the text has none. The same
// goes for `for_`.
inline const Atom class_{"class"};
inline const Atom command{"command"};
inline const Atom commandfor{"commandfor"};
inline const Atom disabled{"disabled"};
inline const Atom for_{"for"};
// Has the same text as the element name `form` above, whose identifier is already taken in this
// namespace.
inline const Atom form_attr{"form"};
inline const Atom href{"href"};
inline const Atom id{"id"};
inline const Atom name{"name"};
inline const Atom placeholder{"placeholder"};
inline const Atom rel{"rel"};
inline const Atom src{"src"};
inline const Atom tabindex{"tabindex"};
inline const Atom type{"type"};
inline const Atom value{"value"};

}  // namespace brastel_dom::atoms
