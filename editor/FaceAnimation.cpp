// The face scene in motion: one step of the meters, the lamp, hits, shake, the face's anger, the
// bites, bursts, handle, pegs and the particles, repainting only the design rectangles that changed.
#include "PluginEditor.h"

#include <cmath>

namespace
{

// The knob values that separate faces 0..6.
constexpr float faceEdges[] = { 8.5f, 26.0f, 45.0f, 65.0f, 81.0f, 93.5f };

// Each tuner peg's spring time constant (s) and the way it swings.
constexpr float tunerTau[] = { 0.05f, 0.09f, 0.13f, 0.07f, 0.11f, 0.06f };
constexpr float tunerSign[] = { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };

// Peaks and levels below this count as silence; the level floor of the meters.
constexpr float silentLevelDb = -60.0f;
constexpr float floorDb = -100.0f;

// A value that eases toward a goal with a time constant, landing on it once within a hair.
float ease (float value, float goal, float dt, float tau)
{
    value += (1.0f - std::exp (-dt / tau)) * (goal - value);
    return std::abs (goal - value) < 0.001f ? goal : value;
}

// The first dead particle of a pool, reset and made alive; null when all are alive.
VorlEditor::Particle* takeFreeSlot (std::array<VorlEditor::Particle, 48>& pool)
{
    for (auto& particle : pool)
    {
        if (! particle.alive)
        {
            particle = {};
            particle.alive = true;
            return &particle;
        }
    }

    return nullptr;
}

} // namespace

int VorlEditor::faceFor (float value, int current)
{
    int raw = 0;

    for (const float edge : faceEdges)
        raw += value >= edge ? 1 : 0;

    // Hysteresis: a face changes only 0.75 past the edge it crosses, measured from the farthest edge.
    if (raw > current)
        return value < faceEdges[raw - 1] + 0.75f ? current : raw;

    if (raw < current)
        return value > faceEdges[current - 1] - 0.75f ? current : raw;

    return raw;
}

int VorlEditor::frameAt (float position) const
{
    return (int) std::nearbyint ((float) (faceTweens + 1) * position);
}

juce::String VorlEditor::frameName (int index) const
{
    const int perFace = faceTweens + 1;
    const int base = index / perFace;
    const int step = index % perFace;

    if (step == 0)
        return "face" + juce::String (base);

    const auto tween = "tween" + juce::String (base) + "_" + juce::String (step);
    if (kq::usable (skin.art (tween)))
        return tween;

    return "face" + juce::String (2 * step >= perFace ? base + 1 : base);
}

void VorlEditor::tickFace (float dt)
{
    clock += (double) dt;

    // Meters: a new block brings new peaks; without one the last peaks hold for ten steps.
    const int blocks = processor.blockCount.load();
    bool silent = false;

    if (blocks != lastBlockCount)
    {
        lastBlockCount = blocks;
        staleFrames = 0;
        grPeakDb = processor.reductionPeakDb.exchange (0.0f);
        const float peak = processor.inputPeak.exchange (0.0f);
        const float peakDb = peak > 0.0f ? 20.0f * std::log10 (peak) : floorDb;
        inputLevelDb = peakDb > floorDb ? peakDb : floorDb;
    }
    else
    {
        const int stale = staleFrames;
        staleFrames = juce::jmin (stale + 1, 1000);

        if (stale > 9)
        {
            grPeakDb = 0.0f;
            inputLevelDb = floorDb;
            silent = true;
        }
    }

    if (inputLevelDb <= silentLevelDb)
        silent = true;

    const float g = silent ? 0.0f : grPeakDb;

    // Displayed gain reduction and the lamp.
    if (! silent)
        grDisplayDb = g >= grDisplayDb ? g : grDisplayDb * std::exp (-dt / 0.2f);
    else
        grDisplayDb *= std::exp (-dt / 0.06f);

    if (grDisplayDb < 0.05f)
        grDisplayDb = 0.0f;

    glow.setLevel (1.0f - std::exp (-grDisplayDb / 6.0f), grDisplayDb);

    // Hits: loud attacks against slow baselines.
    bool levelHit = false, grHit = false;

    if (silent)
    {
        baselinesValid = false;
    }
    else
    {
        if (! baselinesValid)
        {
            grBaselineDb = g;
            levelBaselineDb = inputLevelDb;
            baselinesValid = true;
        }

        levelHit = inputLevelDb > -18.0f && inputLevelDb > levelBaselineDb + 6.0f && clock - lastLevelHit > 0.12;
        grHit = g > 9.0f && g > grBaselineDb + 4.0f && clock - lastGrHit > 0.45;

        levelBaselineDb = ease (levelBaselineDb, inputLevelDb, dt, 0.5f);
        grBaselineDb = ease (grBaselineDb, g, dt, 0.6f);
    }

    const float value = processor.apvts.getRawParameterValue ("vorl")->load();
    const auto previousShake = shudderTransform();

    if (levelHit)
    {
        lastLevelHit = clock;
        const float strength = g / 16.0f;
        shudder = juce::jmax (shudder, juce::jlimit (0.15f, 1.0f, strength));

        if (strength > 1.0f)
        {
            const int count = g <= 18.0f ? 1 : g <= 28.0f ? 2 : 3;

            for (int i = 0; i < count; ++i)
                spawnFlake (1.0f);
        }
        else if (strength >= 0.15f && g > 10.0f)
        {
            spawnFlake (strength);
        }

        if (value >= 58.0f && g > 5.0f && clock - lastBurst > 0.35)
        {
            lastBurst = clock;
            burstProgress[0] = burstProgress[1] = 0.0f;
            burstAngle[0] = (random.nextFloat() - 0.5f) * 16.0f;
            burstAngle[1] = (random.nextFloat() - 0.5f) * 16.0f;
        }
    }

    if (grHit)
    {
        lastGrHit = clock;
        boostUntil = clock + 0.28;
        boost = g > 16.0f ? 3 : 2;
    }

    // Shudder: a jitter that follows random targets while it dies away, from where the rig stands.
    float jitterX = shakeX;
    float jitterY = shakeY;

    if (shudder > 0.0f)
    {
        shudder *= std::exp (-dt / 0.09f);

        if (shudder < 0.03f)
        {
            shudder = 0.0f;
            jitterX = jitterY = 0.0f;
        }
        else
        {
            const float amplitude = 2.6f * shudder;
            const float r1 = random.nextFloat();
            const float r2 = random.nextFloat();
            jitterY += 0.7f * ((2.0f * r1 - 1.0f) * amplitude - jitterY);
            jitterX += 0.7f * ((2.0f * r2 - 1.0f) * amplitude - jitterX);
        }
    }
    else
    {
        jitterX = jitterY = 0.0f;
    }

    // The rig: a new shake repaints it whole, and everything shaken with it lies inside.
    bool rigRepainted = false;

    if (jitterX != shakeX || jitterY != shakeY)
    {
        shakeX = jitterX;
        shakeY = jitterY;
        repaintDesign (rect ("rig").expanded (3.6f));
        rigRepainted = true;
    }

    const auto shake = shudderTransform();

    auto repaintShaken = [&] (juce::Rectangle<float> region) {
        if (! rigRepainted)
            repaintDesign (region.transformedBy (previousShake).getUnion (region.transformedBy (shake)));
    };

    // The knob's printed scale.
    const float degrees = knobDegrees();

    if (degrees != knobDegreesPainted)
    {
        knobDegreesPainted = degrees;
        repaintShaken (rect ("knobFace").expanded (2.0f));
    }

    // The face: chosen by the knob, boosted by hits, tweened between pictures.
    face = faceFor (value, face);
    const bool boosting = clock < boostUntil;
    const int target = boosting ? juce::jmin (face + boost, 6) : face;
    const bool retarget = target != targetFace;

    if (retarget)
    {
        targetFace = target;
        tweenProgress = 0.0f;
        tweenFrom = tweenPos;

        if (boosting && (float) target > tweenPos)
        {
            tweenDuration = 0.08f;
            boostedUp = true;
        }
        else if (boostedUp)
        {
            tweenDuration = 0.3f;
            boostedUp = false;
        }
        else
        {
            const float distance = std::abs ((float) target - tweenPos);
            tweenDuration = distance < 0.25f ? 0.055f : juce::jmin (0.22f * distance, 0.3f);
        }
    }

    if (retarget || tweenProgress < 1.0f)
    {
        const float progress = tweenProgress + dt / tweenDuration;

        if (progress >= 1.0f)
        {
            tweenProgress = 1.0f;
            tweenPos = (float) targetFace;
        }
        else
        {
            tweenProgress = progress;
            tweenPos = tweenFrom + ((float) targetFace - tweenFrom) * progress * progress * (3.0f - 2.0f * progress);
        }

        const int newFrame = frameAt (tweenPos);

        if (newFrame != frame)
        {
            frame = newFrame;
            repaintShaken (rect ("face0"));
        }
    }

    // The bites: faded in by the knob, flashed by a burst.
    const float bitesGoal = value >= (bitesFade > 0.5f ? 74.0f : 75.0f) ? 1.0f : 0.0f;
    bitesFade = ease (bitesFade, bitesGoal, dt, 0.08f);

    if (bitesFade < 0.004f)
        bitesFade = 0.0f;

    const float sinceBite = (float) (clock - lastBurst);
    bitesFlash = sinceBite < 0.45f ? 1.0f : juce::jmax (0.0f, 1.0f - (sinceBite - 0.45f) / 0.8f);
    const float bites = juce::jmax (bitesFlash, bitesFade);

    if (std::abs (bites - bitesPainted) > 0.004f || (bites != bitesPainted && (bites == 0.0f || bites == 1.0f)))
    {
        bitesPainted = bites;
        repaintShaken (rect ("bites"));
    }

    // The splinter bursts, left then right.
    for (int side = 0; side < 2; ++side)
    {
        if (burstProgress[side] < 1.0f)
            burstProgress[side] = juce::jmin (1.0f, burstProgress[side] + dt / 0.55f);

        if (burstProgress[side] != burstPainted[side])
        {
            const auto before =
                burstPainted[side] < 1.0f ? burstBounds (side, burstPainted[side]) : juce::Rectangle<float>();
            burstPainted[side] = burstProgress[side];
            const auto after =
                burstProgress[side] < 1.0f ? burstBounds (side, burstProgress[side]) : juce::Rectangle<float>();
            repaintDesign (before.getUnion (after).expanded (2.6f));
        }
    }

    // The lamp's rays: as bright as the lamp, pulsing two and a half times a second.
    const float lampLevel = 1.0f - std::exp (-grDisplayDb / 6.0f);

    float raysAlpha = 0.0f;
    float raysScale = 1.0f;

    if (grDisplayDb > 0.0f && lampLevel >= 0.004f)
    {
        raysAlpha = lampLevel;
        raysScale = 0.9f + 0.1f * lampLevel
                    + 0.05f * lampLevel * std::sin (5.0f * juce::MathConstants<float>::pi * (float) clock);
    }

    if (std::abs (raysAlpha - raysAlphaPainted) > 0.003f || std::abs (raysScale - raysScalePainted) > 0.002f
        || (raysAlpha == 0.0f && raysAlphaPainted != 0.0f))
    {
        const auto rays = rect ("lampRays").transformedBy (raysTransform (juce::jmax (raysScalePainted, raysScale)));
        repaintShaken (rays.getUnion (rect ("lampGlass")).expanded (1.0f));
        raysAlphaPainted = raysAlpha;
        raysScalePainted = raysScale;
    }

    // The vice handle: turned by the knob, trembling with the gain reduction.
    const float tremble = (0.4f + 0.6f * value / 100.0f) * juce::jmin (1.0f, grDisplayDb / 16.0f);

    if (tremble > 0.0f)
    {
        handleJitter = ease (handleJitter, 0.9f * tremble * (2.0f * random.nextFloat() - 1.0f), dt, 0.035f);
    }
    else
    {
        handleJitter = ease (handleJitter, 0.0f, dt, 0.035f);

        if (std::abs (handleJitter) < 0.01f)
            handleJitter = 0.0f;
    }

    const float handleAngle = 3.0f * value / 100.0f + handleJitter;

    if (handleAngle != handleDegrees)
    {
        const auto handle = rect ("handle");
        const auto region = handle.transformedBy (handleTransform (handleDegrees))
                                .getUnion (handle.transformedBy (handleTransform (handleAngle)));
        handleDegrees = handleAngle;
        repaintShaken (region.expanded (1.0f));
    }

    // The tuner pegs: springs that swing with the gain reduction's excess over its recent average.
    for (int peg = 0; peg < 6; ++peg)
    {
        if (! silent)
        {
            tunerLevel[peg] = ease (tunerLevel[peg], g, dt, 0.5f);
            const float excess = (g - tunerLevel[peg]) * tunerSign[peg];
            tunerSwing[peg] = ease (tunerSwing[peg], excess, dt, tunerTau[peg]);
            tunerDegrees[peg] = juce::jlimit (-4.0f, 4.0f, 8.0f * tunerSwing[peg]);
        }
        else
        {
            tunerLevel[peg] = tunerSwing[peg] = 0.0f;
            tunerDegrees[peg] = ease (tunerDegrees[peg], 0.0f, dt, 0.08f);

            if (std::abs (tunerDegrees[peg]) < 0.02f)
                tunerDegrees[peg] = 0.0f;
        }

        if (std::abs (tunerDegrees[peg] - tunerDegreesPainted[peg]) > 0.05f
            || (tunerDegrees[peg] == 0.0f && tunerDegreesPainted[peg] != 0.0f))
        {
            tunerDegreesPainted[peg] = tunerDegrees[peg];
            repaintShaken (rect ("tuner" + juce::String (peg)).expanded (5.0f));
        }
    }

    // Sweat: a rate that rises smoothly with the displayed gain reduction.
    if (! silent)
    {
        const float r = (grDisplayDb - 1.5f) / 12.5f;
        const float rate = r < 0.0f ? 0.0f : r > 1.0f ? 9.0f : 9.0f * r * r * (3.0f - 2.0f * r);
        dropAccumulator += rate * dt;

        while (dropAccumulator >= 1.0f)
        {
            dropAccumulator -= 1.0f;
            spawnDrop();
        }
    }
    else
    {
        dropAccumulator = 0.0f;
    }

    // The particles move, then repaint where they were and where they are.
    for (auto& drop : drops)
    {
        if (! drop.alive)
            continue;

        drop.vy += 520.0f * dt;
        drop.x += drop.vx * dt;
        drop.y += drop.vy * dt;
        drop.age += dt;
        drop.scale = juce::jmin (0.6f + 2.0f * drop.age, 1.0f);
        drop.alpha = drop.age < 0.6f * drop.life
                         ? 1.0f
                         : juce::jmax (0.0f, 1.0f - (drop.age - 0.6f * drop.life) / (0.4f * drop.life));

        if (drop.age >= drop.life)
            drop.alive = false;
    }

    for (auto& flake : flakes)
    {
        if (! flake.alive)
            continue;

        flake.age += dt;

        if (flake.landed)
        {
            flake.landedFor += dt;
            flake.alpha = flake.landedFor < 0.6f ? 1.0f : 1.0f - (flake.landedFor - 0.6f) / 0.9f;

            if (flake.alpha <= 0.0f)
            {
                flake.alpha = 0.0f;
                flake.alive = false;
            }

            continue;
        }

        flake.vy += 900.0f * dt;
        flake.angle += flake.spin * dt;
        flake.x += flake.vx * dt;
        flake.y += flake.vy * dt;

        if (flake.vy > 0.0f && flake.y >= flake.benchY && flake.x >= bench.getX() && flake.x <= bench.getRight())
        {
            flake.landed = true;
            flake.y = flake.benchY;
        }

        // Past the bench's edge a flake falls out of the picture.
        if (flake.y > 510.0f)
            flake.alive = false;
    }

    auto repaintParticles = [this] (std::array<Particle, 48>& particles, juce::Rectangle<float> cell) {
        for (auto& particle : particles)
        {
            if (particle.alive)
            {
                const auto bounds = particleBounds (particle, cell);

                // A settled flake fades where it lies: its bounds stay, its pixels do not.
                if (bounds != particle.painted || particle.alpha < 1.0f)
                {
                    repaintDesign (particle.painted.getUnion (bounds));
                    particle.painted = bounds;
                }
            }
            else if (particle.painted != juce::Rectangle<float>())
            {
                repaintDesign (particle.painted);
                particle.painted = {};
            }
        }
    };

    repaintParticles (drops, sweatCell);
    repaintParticles (flakes, flakesCell);
}

void VorlEditor::spawnDrop()
{
    if (sweatFrames <= 0)
        return;

    auto* drop = takeFreeSlot (drops);

    if (drop == nullptr)
        return;

    // One draw picks both the picture and the sweat point it starts from.
    const int k = random.nextInt (sweatFrames);
    drop->frame = k;
    const auto sweat = point ("sweatAt" + juce::String (k));
    const auto head = point ("headCentre");
    const auto away = sweat - head;
    const auto start = head + away * 0.4f;
    drop->x = start.x + (random.nextFloat() - 0.5f) * 6.0f;
    drop->y = start.y + (random.nextFloat() - 0.5f) * 6.0f;

    const float distance = away.getDistanceFromOrigin();
    const auto direction = distance > 1.0f ? away / distance : away;
    const float speed = 110.0f + 60.0f * random.nextFloat();
    drop->vx = direction.x * speed;
    drop->vy = direction.y * speed - 30.0f;
    drop->scale = 0.6f;
    drop->life = 0.8f + 0.3f * random.nextFloat();
}

void VorlEditor::spawnFlake (float strength)
{
    if (flakesFrames <= 0 || viceTops <= 0)
        return;

    auto* flake = takeFreeSlot (flakes);

    if (flake == nullptr)
        return;

    flake->frame = random.nextInt (flakesFrames);
    const auto top = point ("viceTop" + juce::String (random.nextInt (viceTops)));
    const auto head = point ("headCentre");

    // A flake flies away from the head's vertical centre line.
    const float side = top.x < head.x ? -1.0f : 1.0f;
    flake->x = top.x + (random.nextFloat() - 0.5f) * 14.0f;
    flake->y = top.y;
    flake->vx = (random.nextFloat() - 0.5f) * 60.0f + 18.0f * side;
    flake->vy = -(20.0f + 70.0f * strength * random.nextFloat());
    flake->spin = (random.nextFloat() - 0.5f) * 520.0f;
    flake->angle = 360.0f * random.nextFloat();
    flake->scale = 0.45f + 0.3f * random.nextFloat();
    flake->benchY = bench.getY() + bench.getHeight() * random.nextFloat();
}
