#pragma once

#include "Draw.h"

#include <array>

namespace vorl::art
{

/** The morph points of the face drawings: brows, eyes, nose, mouth, the big crack and a sweat bead. */
constexpr int featureCount = 34;
constexpr int faceCount = 7;

using Features = std::array<Pt, featureCount>;

/** Names of the morph points, in the order of every face's list. */
extern const char* const featureNames[featureCount];

/** Names of the seven faces, calm to wrecked. */
extern const char* const faceNames[faceCount];

/** Indices into a feature list. */
namespace feature
{
constexpr int browL = 0; // four points, outer end to inner end
constexpr int browR = 4; // four points, inner end to outer end
constexpr int eyeL = 8;  // outer corner, top of the lid, inner corner, bottom of the lid, pupil
constexpr int eyeR = 13; // inner corner, top of the lid, outer corner, bottom of the lid, pupil
constexpr int noseTop = 18;
constexpr int noseTip = 19;
constexpr int mouth = 20; // left corner, upper lip left to right, right corner, lower lip right to left
constexpr int mouthPoints = 8;
constexpr int crack = 28; // four points from the crown down; all on one spot while the wood holds
constexpr int sweatTop = 32;
constexpr int sweatEnd = 33;
} // namespace feature

/** The morph points of one of the seven faces, in design pixels. */
const Features& faceFeatures (int face);

/** The morph points at a position between faces: 2.4 lies two fifths of the way from face 2 to 3. */
Features featuresAt (float position);

} // namespace vorl::art
