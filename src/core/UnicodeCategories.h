#pragma once

// The few general categories of the Unicode character database that the program tells apart
// in text it shows, and the letters that are drawn as blanks.

// Zs: the blanks, from U+0020 to the ideographic space U+3000.
bool IsSpaceSeparator(char32_t character);

// Zl and Zp: U+2028 and U+2029.
bool IsLineOrParagraphSeparator(char32_t character);

// Cf: characters that are not drawn but change how the text around them is shown, such as
// the direction marks and overrides, the zero-width characters and the tags.
bool IsFormatCharacter(char32_t character);

// Cc: U+0000 to U+001F and U+007F to U+009F.
bool IsControlCharacter(char32_t character);

// Letters and symbols of other categories that are drawn as a blank of their own width: the
// Hangul fillers (U+115F, U+1160, U+3164, U+FFA0) and the braille blank U+2800.
bool IsDrawnBlank(char32_t character);
