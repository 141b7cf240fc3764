#include "Features.h"

namespace vorl::art
{

const char* const featureNames[featureCount] = {
    "browL0",  "browL1",    "browL2",     "browL3",  "browR0",    "browR1",   "browR2",    "browR3",     "eyeLOuter",
    "eyeLTop", "eyeLInner", "eyeLBottom", "pupilL",  "eyeRInner", "eyeRTop",  "eyeROuter", "eyeRBottom", "pupilR",
    "noseTop", "noseTip",   "mouthL",     "lipTopL", "lipTopC",   "lipTopR",  "mouthR",    "lipLowR",    "lipLowC",
    "lipLowL", "crack0",    "crack1",     "crack2",  "crack3",    "sweatTop", "sweatEnd"
};

const char* const faceNames[faceCount] = { "calm", "grimace", "base", "glaring", "furious", "cracking", "wrecked" };

namespace
{

// Design pixels. Eyes sit either side of x 310, the mouth between the jaws' bite points. A row of
// points per part of the face, so the layout stays as written.
// clang-format off
const Features faces[faceCount] = {
    // calm: eyes closed in a smile, brows high and soft, lips closed in a smile
    Features { { { 263, 84 }, { 274, 77 }, { 287, 76 }, { 298, 80 },
                 { 322, 79 }, { 333, 75 }, { 346, 76 }, { 357, 83 },
                 { 265, 115 }, { 281, 103 }, { 297, 115 }, { 281, 108 }, { 281, 110 },
                 { 323, 113 }, { 339, 101 }, { 355, 113 }, { 339, 106 }, { 339, 108 },
                 { 309, 130 }, { 311, 154 },
                 { 288, 195 }, { 300, 204 }, { 311, 207 }, { 322, 204 }, { 334, 195 },
                 { 322, 206 }, { 311, 209 }, { 300, 206 },
                 { 320, 12 }, { 320, 12 }, { 320, 12 }, { 320, 12 },
                 { 262, 68 }, { 262, 68 } } },
    // grimace: worried brows, wide eyes glancing aside, teeth clenched in a nervous grin
    Features { { { 263, 86 }, { 274, 83 }, { 286, 78 }, { 297, 70 },
                 { 323, 69 }, { 334, 77 }, { 346, 82 }, { 357, 85 },
                 { 264, 112 }, { 281, 95 }, { 298, 112 }, { 281, 127 }, { 285, 111 },
                 { 322, 110 }, { 339, 93 }, { 356, 110 }, { 339, 125 }, { 343, 109 },
                 { 309, 131 }, { 311, 155 },
                 { 279, 199 }, { 295, 193 }, { 311, 192 }, { 327, 193 }, { 343, 197 },
                 { 328, 205 }, { 311, 206 }, { 295, 205 },
                 { 320, 12 }, { 320, 12 }, { 320, 12 }, { 320, 12 },
                 { 262, 64 }, { 261, 74 } } },
    // base: set jaw, level brows pulled in, eyes open and fixed, lips pressed shut
    Features { { { 262, 84 }, { 274, 81 }, { 287, 83 }, { 298, 88 },
                 { 322, 86 }, { 333, 81 }, { 346, 79 }, { 358, 81 },
                 { 265, 113 }, { 281, 100 }, { 297, 114 }, { 281, 123 }, { 282, 112 },
                 { 323, 112 }, { 339, 98 }, { 355, 111 }, { 339, 121 }, { 340, 110 },
                 { 309, 131 }, { 311, 155 },
                 { 289, 205 }, { 300, 201 }, { 311, 200 }, { 322, 201 }, { 333, 205 },
                 { 322, 203 }, { 311, 202 }, { 300, 203 },
                 { 320, 12 }, { 320, 12 }, { 320, 12 }, { 320, 12 },
                 { 262, 62 }, { 260, 77 } } },
    // glaring: brows in a V, lids narrowed, a snarl baring the teeth
    Features { { { 262, 78 }, { 274, 82 }, { 286, 88 }, { 298, 96 },
                 { 322, 95 }, { 333, 88 }, { 346, 82 }, { 358, 77 },
                 { 265, 114 }, { 282, 106 }, { 297, 115 }, { 281, 121 }, { 283, 114 },
                 { 323, 113 }, { 338, 104 }, { 355, 112 }, { 339, 119 }, { 338, 112 },
                 { 309, 131 }, { 311, 155 },
                 { 286, 208 }, { 298, 197 }, { 311, 195 }, { 324, 197 }, { 336, 207 },
                 { 324, 206 }, { 311, 205 }, { 298, 206 },
                 { 320, 12 }, { 320, 12 }, { 320, 12 }, { 320, 12 },
                 { 262, 60 }, { 259, 82 } } },
    // furious: deep V, eyes wide with pin pupils, mouth open in a roar
    Features { { { 261, 75 }, { 274, 82 }, { 287, 91 }, { 299, 100 },
                 { 321, 99 }, { 333, 90 }, { 346, 81 }, { 359, 73 },
                 { 263, 115 }, { 282, 102 }, { 299, 117 }, { 281, 127 }, { 283, 116 },
                 { 322, 114 }, { 339, 100 }, { 357, 113 }, { 339, 125 }, { 338, 114 },
                 { 309, 132 }, { 311, 156 },
                 { 282, 194 }, { 296, 183 }, { 311, 181 }, { 326, 183 }, { 340, 193 },
                 { 331, 220 }, { 311, 229 }, { 291, 220 },
                 { 320, 12 }, { 320, 12 }, { 320, 12 }, { 320, 12 },
                 { 262, 57 }, { 258, 86 } } },
    // cracking: eyes bulging, teeth ground together, the crown splitting
    Features { { { 261, 73 }, { 274, 80 }, { 287, 89 }, { 299, 98 },
                 { 321, 97 }, { 333, 88 }, { 346, 79 }, { 359, 71 },
                 { 262, 115 }, { 281, 95 }, { 300, 116 }, { 281, 134 }, { 281, 115 },
                 { 321, 114 }, { 339, 93 }, { 358, 113 }, { 340, 132 }, { 340, 113 },
                 { 309, 132 }, { 311, 156 },
                 { 275, 201 }, { 293, 193 }, { 311, 192 }, { 329, 193 }, { 347, 199 },
                 { 330, 208 }, { 311, 209 }, { 292, 208 },
                 { 320, 12 }, { 328, 35 }, { 315, 57 }, { 323, 76 },
                 { 262, 55 }, { 257, 90 } } },
    // wrecked: one eye popped, one squeezed, brows knocked askew, a crooked howl, split to the nose
    Features { { { 260, 68 }, { 273, 64 }, { 286, 68 }, { 298, 78 },
                 { 321, 101 }, { 333, 96 }, { 346, 95 }, { 359, 99 },
                 { 259, 115 }, { 280, 89 }, { 302, 117 }, { 281, 140 }, { 279, 120 },
                 { 324, 113 }, { 340, 108 }, { 356, 110 }, { 340, 117 }, { 339, 113 },
                 { 310, 133 }, { 312, 157 },
                 { 281, 207 }, { 295, 196 }, { 310, 200 }, { 326, 190 }, { 344, 201 },
                 { 333, 222 }, { 312, 231 }, { 294, 220 },
                 { 320, 12 }, { 334, 44 }, { 309, 82 }, { 328, 128 },
                 { 262, 53 }, { 256, 96 } } },
};
// clang-format on

} // namespace

const Features& faceFeatures (int face)
{
    return faces[juce::jlimit (0, faceCount - 1, face)];
}

Features featuresAt (float position)
{
    const float p = juce::jlimit (0.0f, (float) (faceCount - 1), position);
    const int from = juce::jmin ((int) p, faceCount - 2);
    const float t = p - (float) from;
    Features result;
    for (int i = 0; i < featureCount; ++i)
        result[(size_t) i] = lerp (faces[from][(size_t) i], faces[from + 1][(size_t) i], t);
    return result;
}

} // namespace vorl::art
