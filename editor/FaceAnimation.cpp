// The editor in motion: the timer's steps, the plain knob's lamp, and the face scene's step, taken
// element by element (the meters and hits, shake, boost, knob scale, tween, bites, bursts, rays,
// handle, tuner pegs, sweat rate, the drops and the flakes), each repainting only the design
// rectangles it changed. The scene's geometry and drawing are PluginEditor.cpp's; this file only
// moves things.
#include "PluginEditor.h"

#include <cmath>

namespace
{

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

//==============================================================================
// The timer and the plain knob.

void VorlEditor::onTimer()
{
    const double now = clockMs();
    float dt = 1.0f / 60.0f;

    if (lastTickMs > 0.0)
    {
        // A stalled message thread must not make the animation jump, nor a burst of ticks freeze it.
        const double seconds = (now - lastTickMs) * 0.001;
        dt = seconds < 0.001 ? 0.001f : seconds > 0.1 ? 0.1f : (float) seconds;
    }

    lastTickMs = now;
    tick (dt);
}

void VorlEditor::tick (float dt)
{
    if (hasFace())
        tickFace (dt);
    else
        plainStep (dt);
}

void VorlEditor::stepForTool (float dt)
{
    timer.stopTimer();
    tick (dt);
}

void VorlEditor::plainStep (float dt)
{
    const float reduction = processor.reductionDb.load();
    float held = heldReductionDb;

    // A held peak that decays by 15 % per thirtieth of a second; NaN takes the decay branch.
    if (reduction >= held)
        held = reduction;
    else
        held *= std::pow (0.85f, 30.0f * dt);

    if (held < 0.05f)
        held = 0.0f;

    heldReductionDb = held;
    glow.setLevel (1.0f - std::exp (-held / 6.0f), held);
}

//==============================================================================
// The face scene. The steps run in this order because the scene's one random generator is drawn
// in it: a level hit's flakes and burst angles, the shake, the handle, then the drops.

void VorlEditor::tickFace (float dt)
{
    clock += (double) dt;

    auto step = readMeters (dt);
    stepLamp (step);
    findHits (step);
    step.value = processor.apvts.getRawParameterValue ("vorl")->load();
    step.shakeBefore = shudderTransform();

    strikeLevelHit (step);
    startBoost (step);
    stepShake (step);
    stepKnobScale (step);
    stepTween (step);
    stepBites (step);
    stepBursts (step);
    stepRays (step);
    stepHandle (step);
    stepTunerPegs (step);
    stepSweatRate (step);
    stepDrops (dt);
    stepFlakes (dt);
}

VorlEditor::FaceStep VorlEditor::readMeters (float dt)
{
    // A new block brings new peaks; without one the last peaks hold for ten steps.
    FaceStep step;
    step.dt = dt;
    const int blocks = processor.blockCount.load();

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
            step.silent = true;
        }
    }

    if (inputLevelDb <= silentLevelDb)
        step.silent = true;

    step.reductionDb = step.silent ? 0.0f : grPeakDb;
    return step;
}

void VorlEditor::stepLamp (const FaceStep& step)
{
    // The displayed gain reduction holds a peak and falls away, faster in silence.
    if (! step.silent)
        grDisplayDb = step.reductionDb >= grDisplayDb ? step.reductionDb : grDisplayDb * std::exp (-step.dt / 0.2f);
    else
        grDisplayDb *= std::exp (-step.dt / 0.06f);

    if (grDisplayDb < 0.05f)
        grDisplayDb = 0.0f;

    glow.setLevel (1.0f - std::exp (-grDisplayDb / 6.0f), grDisplayDb);
}

void VorlEditor::findHits (FaceStep& step)
{
    // Loud attacks against slow baselines.
    if (step.silent)
    {
        baselinesValid = false;
        return;
    }

    const float g = step.reductionDb;

    if (! baselinesValid)
    {
        grBaselineDb = g;
        levelBaselineDb = inputLevelDb;
        baselinesValid = true;
    }

    step.levelHit = inputLevelDb > -18.0f && inputLevelDb > levelBaselineDb + 6.0f && clock - lastLevelHit > 0.12;
    step.grHit = g > 9.0f && g > grBaselineDb + 4.0f && clock - lastGrHit > 0.45;

    levelBaselineDb = ease (levelBaselineDb, inputLevelDb, step.dt, 0.5f);
    grBaselineDb = ease (grBaselineDb, g, step.dt, 0.6f);
}

void VorlEditor::strikeLevelHit (const FaceStep& step)
{
    // A level hit shudders the rig, knocks flakes off the vice and, from 58 up, bursts splinters.
    if (! step.levelHit)
        return;

    const float g = step.reductionDb;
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

    if (step.value >= 58.0f && g > 5.0f && clock - lastBurst > 0.35)
    {
        lastBurst = clock;
        burstProgress[0] = burstProgress[1] = 0.0f;
        burstAngle[0] = (random.nextFloat() - 0.5f) * 16.0f;
        burstAngle[1] = (random.nextFloat() - 0.5f) * 16.0f;
    }
}

void VorlEditor::startBoost (const FaceStep& step)
{
    // A gain-reduction hit makes the face angrier for a moment.
    if (! step.grHit)
        return;

    lastGrHit = clock;
    boostUntil = clock + 0.28;
    boost = step.reductionDb > 16.0f ? 3 : 2;
}

void VorlEditor::stepShake (FaceStep& step)
{
    // Shudder: a jitter that follows random targets while it dies away, from where the rig stands.
    float jitterX = shakeX;
    float jitterY = shakeY;

    if (shudder > 0.0f)
    {
        shudder *= std::exp (-step.dt / 0.09f);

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
    if (jitterX != shakeX || jitterY != shakeY)
    {
        shakeX = jitterX;
        shakeY = jitterY;
        repaintDesign (rect ("rig").expanded (3.6f));
        step.rigRepainted = true;
    }

    step.shake = shudderTransform();
}

void VorlEditor::repaintShaken (const FaceStep& step, juce::Rectangle<float> region)
{
    if (! step.rigRepainted)
        repaintDesign (region.transformedBy (step.shakeBefore).getUnion (region.transformedBy (step.shake)));
}

void VorlEditor::stepKnobScale (const FaceStep& step)
{
    const float degrees = knobDegrees();

    if (degrees != knobDegreesPainted)
    {
        knobDegreesPainted = degrees;
        repaintShaken (step, rect ("knobFace").expanded (2.0f));
    }
}

void VorlEditor::stepTween (const FaceStep& step)
{
    // The face: chosen by the knob, boosted by hits, tweened between pictures.
    face = faceFor (step.value, face);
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

    if (! (retarget || tweenProgress < 1.0f))
        return;

    const float progress = tweenProgress + step.dt / tweenDuration;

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
        repaintShaken (step, rect ("face0"));
    }
}

void VorlEditor::stepBites (const FaceStep& step)
{
    // The bites: faded in by the knob, flashed by a burst.
    const float bitesGoal = step.value >= (bitesFade > 0.5f ? 74.0f : 75.0f) ? 1.0f : 0.0f;
    bitesFade = ease (bitesFade, bitesGoal, step.dt, 0.08f);

    if (bitesFade < 0.004f)
        bitesFade = 0.0f;

    const float sinceBite = (float) (clock - lastBurst);
    bitesFlash = sinceBite < 0.45f ? 1.0f : juce::jmax (0.0f, 1.0f - (sinceBite - 0.45f) / 0.8f);
    const float bites = juce::jmax (bitesFlash, bitesFade);

    if (std::abs (bites - bitesPainted) > 0.004f || (bites != bitesPainted && (bites == 0.0f || bites == 1.0f)))
    {
        bitesPainted = bites;
        repaintShaken (step, rect ("bites"));
    }
}

void VorlEditor::stepBursts (const FaceStep& step)
{
    // The splinter bursts, left then right.
    for (int side = 0; side < 2; ++side)
    {
        if (burstProgress[side] < 1.0f)
            burstProgress[side] = juce::jmin (1.0f, burstProgress[side] + step.dt / 0.55f);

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
}

void VorlEditor::stepRays (const FaceStep& step)
{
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
        repaintShaken (step, rays.getUnion (rect ("lampGlass")).expanded (1.0f));
        raysAlphaPainted = raysAlpha;
        raysScalePainted = raysScale;
    }
}

void VorlEditor::stepHandle (const FaceStep& step)
{
    // The vice handle: turned by the knob, trembling with the gain reduction.
    const float tremble = (0.4f + 0.6f * step.value / 100.0f) * juce::jmin (1.0f, grDisplayDb / 16.0f);

    if (tremble > 0.0f)
    {
        handleJitter = ease (handleJitter, 0.9f * tremble * (2.0f * random.nextFloat() - 1.0f), step.dt, 0.035f);
    }
    else
    {
        handleJitter = ease (handleJitter, 0.0f, step.dt, 0.035f);

        if (std::abs (handleJitter) < 0.01f)
            handleJitter = 0.0f;
    }

    const float handleAngle = 3.0f * step.value / 100.0f + handleJitter;

    if (handleAngle != handleDegrees)
    {
        const auto handle = rect ("handle");
        const auto region = handle.transformedBy (handleTransform (handleDegrees))
                                .getUnion (handle.transformedBy (handleTransform (handleAngle)));
        handleDegrees = handleAngle;
        repaintShaken (step, region.expanded (1.0f));
    }
}

void VorlEditor::stepTunerPegs (const FaceStep& step)
{
    // Springs that swing with the gain reduction's excess over its recent average.
    const float g = step.reductionDb;

    for (int peg = 0; peg < 6; ++peg)
    {
        if (! step.silent)
        {
            tunerLevel[peg] = ease (tunerLevel[peg], g, step.dt, 0.5f);
            const float excess = (g - tunerLevel[peg]) * tunerSign[peg];
            tunerSwing[peg] = ease (tunerSwing[peg], excess, step.dt, tunerTau[peg]);
            tunerDegrees[peg] = juce::jlimit (-4.0f, 4.0f, 8.0f * tunerSwing[peg]);
        }
        else
        {
            tunerLevel[peg] = tunerSwing[peg] = 0.0f;
            tunerDegrees[peg] = ease (tunerDegrees[peg], 0.0f, step.dt, 0.08f);

            if (std::abs (tunerDegrees[peg]) < 0.02f)
                tunerDegrees[peg] = 0.0f;
        }

        if (std::abs (tunerDegrees[peg] - tunerDegreesPainted[peg]) > 0.05f
            || (tunerDegrees[peg] == 0.0f && tunerDegreesPainted[peg] != 0.0f))
        {
            tunerDegreesPainted[peg] = tunerDegrees[peg];
            repaintShaken (step, rect ("tuner" + juce::String (peg)).expanded (5.0f));
        }
    }
}

void VorlEditor::stepSweatRate (const FaceStep& step)
{
    // A rate that rises smoothly with the displayed gain reduction.
    if (step.silent)
    {
        dropAccumulator = 0.0f;
        return;
    }

    const float r = (grDisplayDb - 1.5f) / 12.5f;
    const float rate = r < 0.0f ? 0.0f : r > 1.0f ? 9.0f : 9.0f * r * r * (3.0f - 2.0f * r);
    dropAccumulator += rate * step.dt;

    while (dropAccumulator >= 1.0f)
    {
        dropAccumulator -= 1.0f;
        spawnDrop();
    }
}

void VorlEditor::stepDrops (float dt)
{
    // Drops fly off the head and fall, fading over the last 40 % of their life.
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

    repaintParticles (drops, sweatCell);
}

void VorlEditor::stepFlakes (float dt)
{
    // Flakes tumble; those that reach the bench settle there and fade.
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

    repaintParticles (flakes, flakesCell);
}

void VorlEditor::repaintParticles (std::array<Particle, 48>& particles, juce::Rectangle<float> cell)
{
    // Where each particle was and where it is.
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
