#pragma once

// Runs that must read as written inside a line of either direction. In a
// Hebrew line the bidi algorithm takes a number's neighbours for Hebrew:
// "6000×4000" comes out as "4000×6000", "+54" as "54+", "98 x 191 mm" as
// "191 mm x 98" and a path's slashes move. Wrapping the run in a Unicode
// isolate keeps it one left-to-right piece that its line places as a whole.
// Every screen builds such runs through these, never by hand.

#include <QString>

namespace tv {

// A run that always reads left to right: numbers with their signs and
// units, sizes, dimensions, paths, codes (LRI … PDI).
QString leftToRightRun(const QString &run);

// A name the user gave (a folder, an event, a file), in whatever script:
// it takes the direction of its own first letter and leaves the line's
// order alone, so "אירוע (1)" keeps its parenthesis in an English line and
// "Party 2" reads right in a Hebrew one (FSI … PDI).
QString nameRun(const QString &name);

// A file or folder path: left to right from its root, each folder name in
// its own direction, so "/home/dana/אירוע (1)/export" keeps its slashes
// between the names and the Hebrew name reads whole.
QString pathRun(const QString &path);

// "a×b" as one left-to-right run: photo dimensions, template sizes.
QString dimensionsRun(int width, int height);

// A signed value, "+54", "−12" or "0", as one left-to-right run.
QString signedValueRun(int value);

} // namespace tv
