#pragma once

// The icons of the home screen's side elements, named by the code points of
// the newer icon font edition the screens are written against. Debian's
// edition (6.7.0) has the same icons at other code points, or lacks the
// outlined variants; these are mapped by meaning here and the result goes
// through materialIcon(), which maps the shell's own icons the same way.

namespace tv {

constexpr char32_t homeIcon(char32_t codePoint)
{
    switch (codePoint) {
    case 0xE057: // add photo (upload)
        return 0xE43E;
    case 0xE159: // check circle (the frame type has a frame file)
        return 0xE86C;
    case 0xE252: // face (copies by faces)
        return 0xE87C;
    case 0xF466: // tune, outlined: the font has one tune glyph only
    case 0xE683: // tune
        return 0xE429;
    case 0xE1A9: // crop free (magnet size)
        return 0xE3C2;
    case 0xE5FD: // star outline (enlargements)
        return 0xF06F;
    case 0xE0B7: // auto awesome (the AI sparkle)
        return 0xE65F;
    case 0xE175: // cloud upload (drop the files here)
        return 0xE2C3;
    default:
        return codePoint;
    }
}

} // namespace tv
