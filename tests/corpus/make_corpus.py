#!/usr/bin/python3
"""Builds a corpus of short, realistic commercial clips, some clean and some
with one planted fault each, and proves every planted fault with FFmpeg's own
filters and numpy (never with Kestrune).

usage: make_corpus.py OUTDIR [CLIP...]

Every random generator is seeded, so the corpus is the same on every run. A
clip whose file exists and whose recipe (this script) is unchanged is kept.
The planted times and levels below are the ones expected.tsv checks for.
"""

import functools
import hashlib
import os
import re
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import numpy as np

SR = 48000
FPS = 25
W, H = 640, 360
DUR = 10.0  # most clips; the leader clip is longer
LUFS_TARGET = -23.0

# Where the faults are planted (seconds); expected.tsv holds the same values.
DROPOUT_ONE_CHANNEL = (5.0, 0.020)
DROPOUT_2MS = (6.0, 0.002)
DROPOUT_OTHER_TRACK = (4.0, 0.030)
POLARITY_STRETCH = (4.0, 7.0)
CLIP_LEVEL_DB = -0.5
FREEZE = (100, 114)  # frames 100..114 repeat frame 100: 4.0 s to 4.6 s
FIELD_BFF = (4.0, 6.0)
FLASH = (3.0, 5.0)
HARD_CUTS = [(62, 0.30), (125, 0.45), (188, 0.60)]  # picture cut frame, silence after it
LEADER = {"bars": 3.0, "slate": 2.0, "black": 1.0, "programme": 6.0}
PACKSHOT_TAIL = 2.0
LOGO = (48, 24)  # 1152 pixels, 0.5 % of 640x360
LOGO_POS = (568, 24)
SUPERWHITE_AREA = (288, 160)  # 46080 pixels, 20 % of 640x360
SUPERWHITE_POS = (40, 100)
FLASH_REGION = (404, 228)  # 92112 pixels, 40 % of 640x360
STRIP_GAP_MIN = 0.25

# ---------------------------------------------------------------- sound ----


def db(x):
    return 20 * np.log10(np.maximum(x, 1e-12))


def undb(d):
    return 10 ** (d / 20)


def _kweight_gain(n):
    # The K-weighting's magnitude applied in the frequency domain: loudness
    # only needs the power, and the whole clip fits in one transform.
    f = np.fft.rfftfreq(n, 1 / SR)
    z1 = np.exp(-1j * 2 * np.pi * f / SR)

    def resp(b, a):
        return (b[0] + b[1] * z1 + b[2] * z1**2) / (a[0] + a[1] * z1 + a[2] * z1**2)

    h = resp([1.53512485958697, -2.69169618940638, 1.19839281085285], [1, -1.69065929318241, 0.73248077421585])
    h = h * resp([1.0, -2.0, 1.0], [1, -1.99004745483398, 0.99007225036621])
    return np.abs(h)


def loudness(x):
    """Integrated loudness (gated, 400 ms blocks) of an (n, ch) array."""
    n = len(x)
    y = np.fft.irfft(np.fft.rfft(x, axis=0) * _kweight_gain(n)[:, None], n=n, axis=0)
    blk, hop = int(0.4 * SR), int(0.1 * SR)
    ms = np.array([np.mean(y[i : i + blk] ** 2, axis=0).sum() for i in range(0, n - blk + 1, hop)])
    lk = -0.691 + 10 * np.log10(ms + 1e-20)
    g = ms[lk > -70]
    rel = -0.691 + 10 * np.log10(g.mean()) - 10
    g = ms[(lk > -70) & (lk > rel)]
    return -0.691 + 10 * np.log10(g.mean())


def to_lufs(x, target=LUFS_TARGET):
    return x * undb(target - loudness(x))


def fft_filter(x, lo=None, hi=None):
    """Zero-phase band limit (brick wall with short ramps) along axis 0."""
    n = len(x)
    f = np.fft.rfftfreq(n, 1 / SR)
    g = np.ones_like(f)
    if lo is not None:
        g *= np.clip((f - lo * 0.8) / (lo * 0.4), 0, 1)
    if hi is not None:
        g *= np.clip((hi * 1.2 - f) / (hi * 0.4), 0, 1)
    X = np.fft.rfft(x, axis=0)
    return np.fft.irfft(X * (g[:, None] if x.ndim == 2 else g), n=n, axis=0)


VOWELS = [(730, 1090, 2440), (270, 2290, 3010), (300, 870, 2240), (530, 1840, 2480),
          (570, 840, 2410), (440, 1020, 2240), (660, 1720, 2410)]


def phrase(rng, dur, f0base, tail=0.45):
    """One spoken phrase: a band-limited glottal pulse train whose pitch
    drifts, shaped by three moving formants, in ~4 Hz syllables; the phrase
    ends with an exponential release. Returns dur + tail seconds."""
    n = int((dur + tail) * SR)
    t = np.arange(n) / SR
    syl, s = [], 0.0
    while s < dur - 0.1:
        d = rng.uniform(0.18, 0.32)
        syl.append((s, min(s + d, dur)))
        s += d
    env = np.zeros(n)
    centres, forms = [], []
    for a, b in syl:
        i0, i1 = int(a * SR), int(b * SR)
        m = i1 - i0
        e = np.sin(np.pi * np.arange(m) / m) ** 1.5 * rng.uniform(0.55, 1.0)
        env[i0:i1] = np.maximum(env[i0:i1], e)
        centres.append((a + b) / 2)
        forms.append(VOWELS[rng.integers(len(VOWELS))])
    inside = t < dur
    # Inside the phrase the level dips between syllables but never stops; after
    # the last one it releases exponentially.
    attack = np.clip(t / 0.025, 0, 1)
    env = np.where(inside, (0.12 + 0.88 * env) * attack, 0.12 * np.exp(-np.maximum(t - dur, 0) / 0.045))
    forms = np.array(forms, dtype=float)
    F = [np.interp(t, centres, forms[:, i]) for i in range(3)]
    accents = rng.uniform(-1, 1, len(centres))
    f0 = f0base * (1.12 - 0.22 * t / (dur + tail)) * (1 + 0.09 * np.interp(t, centres, accents))
    f0 = np.clip(f0, 100, 220)
    phi = 2 * np.pi * np.cumsum(f0) / SR
    bw = (80, 110, 150)
    gains = (1.0, 0.55, 0.3)
    # Harmonic amplitudes change slowly: worked out every 2 ms, interpolated.
    ctl = np.arange(0, n, 96)
    f0c = f0[ctl]
    Fc = [Fi[ctl] for Fi in F]
    src = np.zeros(n)
    for k in range(1, 46):
        fk = k * f0c
        amp = 0.02 + sum(g / np.sqrt(1 + ((fk - Fi) / b) ** 2) for g, Fi, b in zip(gains, Fc, bw))
        amp = amp * (fk < 4800) / k**0.7
        src += np.interp(t, t[ctl], amp) * np.sin(k * phi)
    return src * env


def dialogue(rng, total, start=0.4, gaps=(0.45, 0.9), f0base=120.0, phrases=None):
    """Phrases of 1.5-3 s with pauses; returns the mono track and the
    (start, nominal end) of every phrase."""
    out = np.zeros(int(total * SR))
    spans = []
    t = start
    i = 0
    while True:
        d = phrases[i] if phrases and i < len(phrases) else rng.uniform(1.5, 3.0)
        if t + d + 0.3 > total:
            break
        p = phrase(rng, d, f0base * rng.uniform(0.95, 1.08))
        i0 = int(t * SR)
        m = min(len(p), len(out) - i0)
        out[i0 : i0 + m] += p[:m]
        spans.append((t, t + d))
        t += d + rng.uniform(*gaps)
        i += 1
    return out, spans


def midi_hz(m):
    return 440.0 * 2 ** ((m - 69) / 12)


def tone(freq, t, harmonics=6, roll=1.3, detune=0.0):
    y = np.zeros_like(t)
    for k in range(1, harmonics + 1):
        y += np.sin(2 * np.pi * k * freq * (1 + detune) * t) / k**roll
    return y


@functools.lru_cache(maxsize=8)
def music_stems(seed, total, bpm=120, chords=((57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62))):
    """A bed: two chord instruments, bass, kick, hi-hats and a sustained pad.
    Each stem is mono; the mixes pan them. Library music: several spots
    share a bed, so it is made once."""
    rng = np.random.default_rng(seed)
    n = int(total * SR)
    t = np.arange(n) / SR
    beat = 60.0 / bpm
    bar = 4 * beat
    keys_a, keys_b, bass, kick, hats, pad = (np.zeros(n) for _ in range(6))
    nbars = int(np.ceil(total / bar)) + 1
    for b in range(nbars):
        ch = chords[b % len(chords)]
        b0 = b * bar
        i0 = int(b0 * SR)
        seg = np.arange(int((bar + 0.6) * SR)) / SR
        env = (1 - np.exp(-seg / 0.25)) * np.exp(-seg / 2.5) * np.clip((bar + 0.6 - seg) / 0.6, 0, 1)
        a = sum(tone(midi_hz(m), seg, 6, 1.3) for m in ch) * env
        # The second instrument arpeggiates the chord an octave up.
        bb = np.zeros_like(seg)
        for j in range(8):
            s0 = j * beat / 2
            m = ch[j % 3] + 12
            e = np.where(seg >= s0, np.exp(-(seg - s0) / 0.3), 0)
            bb += tone(midi_hz(m), seg - s0, 4, 1.6) * e
        for arr, y in ((keys_a, a), (keys_b, bb)):
            m = min(len(y), n - i0)
            if m > 0:
                arr[i0 : i0 + m] += y[:m]
        pad_env = np.clip(seg / 1.0, 0, 1) * np.clip((bar + 0.6 - seg) / 0.6, 0, 1)
        p = sum(tone(midi_hz(m - 12), seg, 8, 1.0) + tone(midi_hz(m - 12), seg, 8, 1.0, 0.004) for m in ch)
        m = min(len(p), n - i0)
        if m > 0:
            pad[i0 : i0 + m] += (p * pad_env)[:m]
    nbeats = int(total / beat) + 1
    kseg = np.arange(int(0.45 * SR)) / SR
    kick_one = np.sin(2 * np.pi * np.cumsum(50 + 70 * np.exp(-kseg / 0.03)) / SR) * np.exp(-kseg / 0.15)
    hseg = np.arange(int(0.08 * SR)) / SR
    for k in range(nbeats):
        i0 = int(k * beat * SR)
        ch = chords[(k // 4) % len(chords)]
        root = midi_hz(ch[0] - 24)
        bs = np.arange(int(beat * SR)) / SR
        by = (np.sin(2 * np.pi * root * bs) + 0.3 * np.sin(4 * np.pi * root * bs)) * np.exp(-bs / 0.3)
        for arr, y in ((kick, kick_one), (bass, by)):
            m = min(len(y), n - i0)
            if m > 0:
                arr[i0 : i0 + m] += y[:m]
        j0 = int((k + 0.5) * beat * SR)
        hy = np.diff(rng.standard_normal(len(hseg) + 1)) * np.exp(-hseg / 0.025)
        m = min(len(hy), n - j0)
        if m > 0:
            hats[j0 : j0 + m] += hy[:m]
    pad *= 1 + 0.15 * np.sin(2 * np.pi * 0.2 * t)
    stems = {"keys_a": keys_a, "keys_b": keys_b, "bass": bass, "kick": kick, "hats": hats, "pad": pad}
    for k, a in stems.items():
        # A kick's first half cycle leaves a DC offset; a mastered bed has none.
        stems[k] = fft_filter(a, lo=25)
        stems[k].setflags(write=False)
    return stems


def norm(x):
    return x / (np.sqrt(np.mean(x**2)) + 1e-12)


def pan(x, p):
    """Constant-power pan, p in -1 (left) .. 1 (right)."""
    a = (p + 1) * np.pi / 4
    return np.stack([x * np.cos(a), x * np.sin(a)], axis=1) * np.sqrt(2)


def reverb_ir(seed, length=1.6, tau=0.28, predelay=0.018):
    rng = np.random.default_rng(seed)
    n = int(length * SR)
    t = np.arange(n) / SR
    ir = rng.standard_normal(n) * np.exp(-t / tau) * (t >= predelay)
    ir = fft_filter(ir, hi=9000)
    return ir / np.sqrt(np.sum(ir**2))


def convolve(x, ir):
    n = len(x) + len(ir) - 1
    nf = 1 << (n - 1).bit_length()
    y = np.fft.irfft(np.fft.rfft(x, nf) * np.fft.rfft(ir, nf), nf)
    return y[: len(x)]


def centred_mix(st, voice=None, music_gain=1.0):
    """Voice, bass and kick in the centre, the instruments a little apart."""
    mix = (pan(norm(st["bass"]) * 0.5 + norm(st["kick"]) * 0.45, 0)
           + pan(norm(st["keys_a"]) * 0.3, -0.25) + pan(norm(st["keys_b"]) * 0.22, 0.25)
           + pan(norm(st["hats"]) * 0.1, 0.2) + pan(norm(st["pad"]) * 0.35, 0))
    mix *= music_gain
    if voice is not None:
        mix += pan(voice, 0)
    return mix


def wide_mix(st, voice=None):
    """Instruments wide, a reverb whose two channels come from different
    impulse responses (so the highs decorrelate), bass, kick and voice dry
    in the centre."""
    dry = (pan(norm(st["bass"]) * 0.32 + norm(st["kick"]) * 0.28, 0)
           + pan(norm(st["keys_a"]) * 0.35, -0.85) + pan(norm(st["keys_b"]) * 0.3, 0.85)
           + pan(norm(st["hats"]) * 0.12, 0.6) + pan(norm(st["pad"]) * 0.2, -0.5))
    send = norm(st["keys_a"]) * 0.35 + norm(st["keys_b"]) * 0.3 + norm(st["hats"]) * 0.12 + norm(st["pad"]) * 0.2
    if voice is not None:
        dry += pan(voice, 0)
        send = send + voice * 0.5 / (np.sqrt(np.mean(voice**2)) + 1e-12) * np.sqrt(np.mean(send**2)) * 0.3
    wet = np.stack([convolve(send, reverb_ir(11)), convolve(send, reverb_ir(12))], axis=1)
    return dry + wet * 0.7


def fade_edges(x, head=0.01, tail=0.3):
    n = len(x)
    g = np.ones(n)
    h = int(head * SR)
    g[:h] = np.linspace(0, 1, h)
    tl = int(tail * SR)
    g[n - tl :] = np.linspace(1, 0, tl)
    return x * g[:, None]


def corr(a, b):
    return float(np.sum(a * b) / np.sqrt(np.sum(a * a) * np.sum(b * b) + 1e-30))


# ---------------------------------------------------------------- picture --

GRADE = "lutyuv=y='24+(val-16)*0.8':u='128+(val-128)*0.8':v='128+(val-128)*0.8'"


def grain(seed, strength=3):
    return f"noise=alls={strength}:allf=t:all_seed={seed}"


def scene(kind, frames, seed):
    """A lavfi chain giving `frames` frames of 640x360 yuv420p."""
    end = f"trim=end_frame={frames},setpts=PTS-STARTPTS,format=yuv420p,setsar=1"
    mover = f"drawbox=x='60+40*t+{seed % 7}*20':y='200-12*t':w=120:h=90:color=0xa08060@0.6:t=fill"
    if kind == "testsrc":
        src = f"testsrc2=s={W}x{H}:r={FPS},{GRADE},{grain(seed)}"
    elif kind == "life":
        src = (f"life=s=320x180:r={FPS}:random_seed={seed}:ratio=0.3:mold=20:life_color=#c8a870:"
               f"death_color=#203040:mold_color=#506070,scale={W}x{H},gblur=sigma=1.5,{GRADE},{mover},{grain(seed)}")
    elif kind == "mandel":
        src = (f"mandelbrot=s={W}x{H}:r={FPS}:maxiter=200:start_scale=2.5:end_scale=0.5:end_pts=400,"
               f"{GRADE},{grain(seed)}")
    elif kind == "cells":
        src = (f"cellauto=s={W}x{H}:r={FPS}:rule=110:random_seed={seed}:random_fill_ratio=0.5,gblur=sigma=2,"
               f"format=yuv420p,lutyuv=y='40+(val-16)*0.6':u=110:v=150,{mover},{grain(seed)}")
    elif kind == "gradient":
        src = (f"gradients=s={W}x{H}:r={FPS}:c0=0x305070:c1=0xb08050:speed=0.02:seed={seed},{GRADE},"
               f"{mover},{grain(seed)}")
    elif kind == "dark":
        # Low key: mean Y' near 30, grain, a slow pan and a slow shape.
        src = (f"{texture(seed, 22, 42, 6)},drawbox=x='200+10*t':y=120:w=160:h=110:color=0x2c2a30@0.6:t=fill,"
               f"{grain(seed, 3)}")
    elif kind == "highkey":
        # High key: mean Y' near 215, a slow pan and a slow shape, light grain.
        src = (f"{texture(seed, 204, 228, 6)},drawbox=x='180+8*t':y=110:w=200:h=140:color=0xd8d2c8@0.6:t=fill,"
               f"{grain(seed, 3)}")
    elif kind == "mid_grey":
        src = (f"gradients=s={W}x{H}:r={FPS}:c0=0x6c6c6c:c1=0x949494:speed=0.02:seed={seed},"
               f"drawbox=x='40+60*t':y=30:w=80:h=60:color=0x7a7a8a:t=fill,{grain(seed, 3)}")
    elif kind == "packshot":
        src = f"{packshot(W, H)},loop=loop=-1:size=1:start=0"
    elif kind == "pushin":
        # Rendered large and scaled down so the slow zoom moves smoothly.
        src = (f"{packshot(1920, 1080)},loop=loop=-1:size=1:start=0,"
               f"zoompan=z='1+0.0008*on':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s={W}x{H}:fps={FPS}")
    else:
        raise ValueError(kind)
    return f"{src},{end}"


def texture(seed, lo, hi, speed):
    """Soft low-contrast texture (a set, a wall) between Y' lo and hi,
    panned slowly: speed pixels a second."""
    mid, k = (lo + hi) / 2, (hi - lo) / (4 * 33.0)  # the upscaled noise has a spread of about 33
    return (f"color=c=gray:s=100x56:r={FPS},format=yuv420p,noise=alls=100:all_seed={seed},"
            f"scale=800x450:flags=bicubic,gblur=sigma=3,trim=end_frame=1,loop=loop=-1:size=1:start=0,"
            f"lutyuv=y='clip({mid}+(val-125)*{k:.4f},{lo},{hi})':u=128:v=128,"
            f"crop={W}:{H}:x='40+{speed}*t':y='30+{speed / 3:.3f}*t'")


def packshot(w, h):
    """A product on a gradient: bottle, label, a line of text-like bars."""
    s = w / 640
    boxes = [(250, 70, 140, 230, "0x2a5d8f"), (262, 150, 116, 60, "0xe8e0c8"), (290, 40, 60, 34, "0x1d3f60"),
             (270, 165, 80, 8, "0x504030"), (270, 182, 60, 8, "0x504030"), (420, 260, 170, 14, "0xf0f0f0"),
             (420, 284, 120, 10, "0xd0d0d0")]
    draw = ",".join(f"drawbox=x={int(x * s)}:y={int(y * s)}:w={int(bw * s)}:h={int(bh * s)}:color={c}:t=fill"
                    for x, y, bw, bh, c in boxes)
    return (f"gradients=s={w}x{h}:r={FPS}:c0=0x8a6a4a:c1=0xd8c0a0:x0=0:y0=0:x1={w}:y1={h}:speed=0.00001:seed=5,"
            f"trim=end_frame=1,{draw},format=yuv420p")


def spot_picture(seed, frames=250, kinds=("testsrc", "life", "gradient", "mandel")):
    """Moving scenes with hard cuts between them."""
    per = [frames // len(kinds)] * len(kinds)
    per[-1] += frames - sum(per)
    return [(k, n, seed + i) for i, (k, n) in enumerate(zip(kinds, per))]


def graph(scenes, post=""):
    parts = [f"{scene(k, n, s)}[s{i}]" for i, (k, n, s) in enumerate(scenes)]
    ins = "".join(f"[s{i}]" for i in range(len(scenes)))
    g = ";".join(parts) + f";{ins}concat=n={len(scenes)}:v=1:a=0"
    if post:
        g += "," + post
    return g


# ---------------------------------------------------------------- files ----

H264 = ["-c:v", "libx264", "-crf", "18", "-preset", "veryfast", "-pix_fmt", "yuv420p"]
FFV1 = ["-c:v", "ffv1", "-level", "3", "-pix_fmt", "yuv420p"]
MPEG2_TFF = ["-c:v", "mpeg2video", "-q:v", "2", "-maxrate", "15M", "-bufsize", "1835k", "-g", "12", "-bf", "2",
             "-flags", "+ildct+ilme", "-top", "1", "-field_order", "tt", "-pix_fmt", "yuv420p"]
COLOUR = ["-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"]


def write_f32(path, x):
    np.ascontiguousarray(x, dtype="<f4").tofile(path)


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}\n{r.stderr[-3000:]}")
    return r


def encode(out, vgraph, audios, vcodec, frames):
    """vgraph: a filtergraph whose last output is the picture; audios: one
    (n, 2) float array per audio stream."""
    fmt = "matroska" if out.endswith(".mkv") else "mov"
    tmp = out + ".tmp"
    cmd = ["ffmpeg", "-v", "error", "-y", "-filter_complex", vgraph + "[v]"]
    raws = []
    for i, a in enumerate(audios):
        raw = f"{out}.a{i}.f32"
        write_f32(raw, a)
        raws.append(raw)
        cmd += ["-f", "f32le", "-ar", str(SR), "-ac", "2", "-i", raw]
    cmd += ["-map", "[v]"]
    for i in range(len(audios)):
        cmd += ["-map", f"{i}:a"]
    cmd += vcodec + COLOUR + ["-t", f"{frames / FPS:.3f}", "-r", str(FPS), "-c:a", "pcm_s24le",
                              "-timecode", "00:00:00:00", "-f", fmt, tmp]
    try:
        run(cmd)
    finally:
        for r in raws:
            os.remove(r)
    os.replace(tmp, out)


# ---------------------------------------------------------------- clips ----
# Each builder returns (filtergraph, [audio arrays], codec, frames).


def rng_for(name):
    return np.random.default_rng(int(hashlib.sha256(name.encode()).hexdigest()[:8], 16))


def frames_of(d):
    return int(round(d * FPS))


def music_bed(total=DUR):
    return centred_mix(music_stems(0, total))


def clip_clean_dialogue_strip(rng):
    voice, spans = dialogue(rng, DUR, start=0.5, gaps=(0.32, 0.82), f0base=125)
    voice = to_lufs(voice[:, None])[:, 0]
    voice = strip_silence(voice, spans)
    a = pan(voice, 0) / np.sqrt(2)
    return graph(spot_picture(101)), [a], H264, frames_of(DUR)


def strip_silence(x, spans, thresh_db=-45.0, fade=0.005):
    """Digital zero between phrases, as a strip-silence edit makes it: the
    quiet stretch runs from the last moment the phrase's envelope was above
    the threshold to the first moment the next one is, with short fades."""
    w = int(0.005 * SR)
    env = np.sqrt(np.convolve(x**2, np.ones(w) / w, mode="same"))
    loud = env >= undb(thresh_db)
    y = x.copy()
    nf = int(fade * SR)
    onsets = [int(s * SR) for s, _ in spans] + [len(x)]
    prev_end = 0
    for k, on in enumerate(onsets):
        lo = prev_end
        idx = np.nonzero(loud[lo:on])[0]
        cut = lo + idx[-1] + 1 if len(idx) else lo
        after = np.nonzero(loud[on:])[0] if on < len(x) else []
        resume = on + after[0] if len(after) else len(x)
        if cut > nf:
            y[cut - nf : cut] *= np.linspace(1, 0, nf)
        y[cut:resume] = 0.0
        if resume < len(x):
            y[resume : resume + nf] *= np.linspace(0, 1, nf)
        if k < len(spans):
            prev_end = int(spans[k][1] * SR)
    return y


def clip_clean_hard_cuts(rng):
    bed = to_lufs(music_bed(DUR + 4))
    # Each cut: the music stops dead at the picture cut, digital silence,
    # then the next scene's music comes in hard, on a beat of the bed.
    out = bed[: int(DUR * SR)].copy()
    beat = int(0.5 * SR)
    for f, gap in HARD_CUTS:
        i0 = int(f / FPS * SR)
        i1 = i0 + int(gap * SR)
        out[i0:i1] = 0.0
        b = -(-i1 // beat) * beat
        out[i1:] = bed[b : b + len(out) - i1]
    scenes = [("testsrc", 62, 201), ("gradient", 63, 202), ("life", 63, 203), ("mandel", 62, 204)]
    return graph(scenes), [fade_edges(out, 0.005, 0.2)], H264, frames_of(DUR)


def clip_clean_logo(rng):
    a = fade_edges(to_lufs(music_bed()))
    lw, lh = LOGO
    x, y = LOGO_POS
    # The logo's Y' runs over 250..254 (super-white), chroma neutral.
    logo = (f"color=c=black:s={lw}x{lh}:r={FPS},format=yuv420p,"
            f"geq=lum='250+mod(floor(X/3)+floor(Y/3),5)':cb=128:cr=128[logo]")
    g = graph(spot_picture(301)) + f"[bg];{logo};[bg][logo]overlay=x={x}:y={y}:shortest=1:format=yuv420"
    return g, [a], FFV1, frames_of(DUR)


def clip_clean_dark(rng):
    st = music_stems(1, DUR, bpm=90, chords=((50, 53, 57), (46, 50, 53)))
    v, _ = dialogue(rng, DUR, start=1.0, f0base=110)
    a = fade_edges(to_lufs(centred_mix(st, v * 2.0 / (np.sqrt(np.mean(v**2)) + 1e-9), music_gain=0.5)))
    return graph([("dark", 250, 401)]), [a], H264, frames_of(DUR)


def clip_clean_highkey(rng):
    st = music_stems(2, DUR, bpm=110)
    v, _ = dialogue(rng, DUR, start=0.8, f0base=190)
    a = fade_edges(to_lufs(centred_mix(st, v * 2.0 / (np.sqrt(np.mean(v**2)) + 1e-9), music_gain=0.5)))
    return graph([("highkey", 250, 501)]), [a], H264, frames_of(DUR)


def clip_clean_pushin(rng):
    a = fade_edges(to_lufs(wide_mix(music_stems(3, DUR, bpm=100))))
    return graph([("pushin", 250, 601)]), [a], H264, frames_of(DUR)


def clip_clean_packshot_end(rng):
    st = music_stems(0, DUR)
    v, _ = dialogue(rng, DUR, start=0.6, f0base=130)
    a = fade_edges(to_lufs(centred_mix(st, v * 2.0 / (np.sqrt(np.mean(v**2)) + 1e-9), music_gain=0.5)))
    tail = frames_of(PACKSHOT_TAIL)
    scenes = spot_picture(701, 250 - tail, ("life", "gradient", "testsrc")) + [("packshot", tail, 0)]
    return graph(scenes), [a], H264, frames_of(DUR)


def wide_reverb_audio():
    # The same mix for the clean clip and for the one with a channel inverted.
    return fade_edges(to_lufs(wide_mix(music_stems(4, DUR, bpm=96))))


def clip_clean_wide_reverb(rng):
    return graph(spot_picture(801)), [wide_reverb_audio()], H264, frames_of(DUR)


def interlaced_source(seed):
    """50p moving picture for weaving into fields: a fast pan-like box and
    the test pattern's moving parts, with grain."""
    return (f"testsrc2=s=720x576:r=50,{GRADE},"
            f"drawbox=x='mod(t*360,600)':y=180:w=120:h=220:color=0xd0d0d0:t=fill,"
            f"drawbox=x=0:y='mod(t*150,500)':w=720:h=24:color=0x303030:t=fill,{grain(seed, 4)}")


def clip_clean_interlaced_tff(rng):
    a = fade_edges(to_lufs(music_bed()))
    g = (f"{interlaced_source(901)},trim=end_frame=500,setpts=PTS-STARTPTS,"
         f"tinterlace=mode=interleave_top,setfield=tff,setsar=16/15")
    return g, [a], MPEG2_TFF, frames_of(DUR)


def clip_clean_psf(rng):
    a = fade_edges(to_lufs(music_bed()))
    # Film-like soft content: one instant per frame, carried as two fields.
    g = (f"life=s=360x288:r=25:random_seed=1001:ratio=0.3:mold=20:life_color=#c8a870:death_color=#203040:"
         f"mold_color=#506070,scale=720x576,gblur=sigma=2,format=yuv420p,{GRADE},"
         f"drawbox=x='mod(t*360,600)':y=180:w=120:h=220:color=0xd0d0d0:t=fill,"
         f"{grain(1001, 3)},trim=end_frame=250,setpts=PTS-STARTPTS,setfield=tff,setsar=16/15")
    return g, [a], MPEG2_TFF, frames_of(DUR)


def clip_clean_leader(rng):
    lb, ls, lk, lp = (LEADER[k] for k in ("bars", "slate", "black", "programme"))
    total = lb + ls + lk + lp
    n = int(total * SR)
    a = np.zeros((n, 2))
    nb = int(lb * SR)
    tt = np.arange(nb) / SR
    a[:nb] = (undb(-18.0) * np.sin(2 * np.pi * 1000 * tt))[:, None]
    p0 = int((lb + ls + lk) * SR)
    st = music_stems(0, lp)
    v, _ = dialogue(rng, lp, start=0.5, f0base=115)
    prog = fade_edges(to_lufs(centred_mix(st, v * 2.0 / (np.sqrt(np.mean(v**2)) + 1e-9), music_gain=0.5)), 0.005)
    a[p0:] = prog[: n - p0]
    slate = (f"color=c=0x202830:s={W}x{H}:r={FPS},"
             f"drawbox=x=60:y=50:w=520:h=36:color=0xe0e0e0:t=fill,"
             + ",".join(f"drawbox=x=60:y={120 + 34 * i}:w={380 - 40 * (i % 3)}:h=16:color=0xb0b0b0:t=fill"
                        for i in range(6))
             + ",drawbox=x=470:y=140:w=110:h=110:color=0x808080:t=3")
    bars = f"smptehdbars=s={W}x{H}:r={FPS}"
    end = "setpts=PTS-STARTPTS,format=yuv420p,setsar=1"
    parts = [f"{bars},trim=end_frame={frames_of(lb)},{end}[l0]",
             f"{slate},trim=end_frame={frames_of(ls)},{end}[l1]",
             f"color=c=black:s={W}x{H}:r={FPS},trim=end_frame={frames_of(lk)},{end}[l2]"]
    prog_scenes = spot_picture(1101, frames_of(lp), ("gradient", "life", "testsrc"))
    parts += [f"{scene(k, f, s)}[l{3 + i}]" for i, (k, f, s) in enumerate(prog_scenes)]
    k = len(parts)
    g = ";".join(parts) + ";" + "".join(f"[l{i}]" for i in range(k)) + f"concat=n={k}:v=1:a=0"
    return g, [a], H264, frames_of(total)


def voice_norm(v):
    return v * 2.0 / (np.sqrt(np.mean(v**2)) + 1e-9)


def centred_programme(rng, f0=120):
    st = music_stems(0, DUR)
    v, _ = dialogue(rng, DUR, start=0.5, f0base=f0)
    return fade_edges(to_lufs(centred_mix(st, voice_norm(v), music_gain=0.5)))


def invert_right(a, t0=None, t1=None):
    a = a.copy()
    i0 = 0 if t0 is None else int(t0 * SR)
    i1 = len(a) if t1 is None else int(t1 * SR)
    a[i0:i1, 1] *= -1
    return a


def clip_polarity_centred(rng):
    return graph(spot_picture(1201)), [invert_right(centred_programme(rng))], H264, frames_of(DUR)


def clip_polarity_wide(rng):
    return graph(spot_picture(1301)), [invert_right(wide_reverb_audio())], H264, frames_of(DUR)


def clip_polarity_pad(rng):
    v, _ = dialogue(rng, DUR, start=0.5, f0base=120)
    tt = np.arange(int(DUR * SR)) / SR
    # A low pad (roots near 55-82 Hz) with slow swells; one side inverted.
    pad = sum(tone(midi_hz(m), tt, 6, 1.2) for m in (33, 40, 45)) * (0.8 + 0.2 * np.sin(2 * np.pi * 0.15 * tt))
    pad = norm(pad) * 0.6
    a = pan(voice_norm(v) * 0.35, 0) + np.stack([pad, -pad], axis=1)
    return graph(spot_picture(1401)), [fade_edges(to_lufs(a))], H264, frames_of(DUR)


def clip_polarity_stretch(rng):
    a = invert_right(centred_programme(rng), *POLARITY_STRETCH)
    return graph(spot_picture(1501)), [a], H264, frames_of(DUR)


def clip_polarity_mono_vo(rng):
    v, _ = dialogue(rng, DUR, start=0.4, f0base=115)
    v = v + rng.standard_normal(len(v)) * undb(-62) * np.sqrt(np.mean(v**2)) / undb(-20)  # room tone
    a = fade_edges(to_lufs(pan(v, 0)))
    return graph(spot_picture(1601)), [invert_right(a)], H264, frames_of(DUR)


def continuous_music(rng):
    return fade_edges(to_lufs(music_bed()))


def zero(a, t, d, channels):
    a = a.copy()
    i0 = int(round(t * SR))
    a[i0 : i0 + int(round(d * SR)), channels] = 0.0
    return a


def clip_dropout_one_channel(rng):
    a = zero(continuous_music(rng), *DROPOUT_ONE_CHANNEL, [0])
    return graph(spot_picture(1701)), [a], H264, frames_of(DUR)


def clip_dropout_2ms(rng):
    a = zero(continuous_music(rng), *DROPOUT_2MS, [0, 1])
    return graph(spot_picture(1801)), [a], H264, frames_of(DUR)


def clip_dropout_other_track(rng):
    st = music_stems(0, DUR)
    v, _ = dialogue(rng, DUR, start=0.5, f0base=120)
    mix = fade_edges(to_lufs(centred_mix(st, voice_norm(v), music_gain=0.5)))
    stems = fade_edges(to_lufs(centred_mix(st)))
    stems = zero(stems, *DROPOUT_OTHER_TRACK, [0])
    return graph(spot_picture(1901)), [mix, stems], H264, frames_of(DUR)


def clip_clipped_below_fs(rng):
    m = music_bed()
    m = m / np.max(np.abs(m)) * undb(8.0)  # far over, then clipped flat
    lim = undb(CLIP_LEVEL_DB)
    m = np.clip(m, -lim, lim)
    return graph(spot_picture(2001)), [m], H264, frames_of(DUR)


def black_tail(rng, secs, seed):
    a = fade_edges(to_lufs(music_bed()), tail=0.6)
    fb = frames_of(secs)
    scenes = spot_picture(seed, 250 - fb, ("testsrc", "life", "gradient"))
    g = graph(scenes) + f"[p];color=c=black:s={W}x{H}:r={FPS},trim=end_frame={fb},format=yuv420p,setsar=1[b];[p][b]concat=n=2:v=1:a=0"
    return g, [a], H264, frames_of(DUR)


def clip_black_tail_1s(rng):
    return black_tail(rng, 1.0, 2101)


def clip_black_tail_2s(rng):
    return black_tail(rng, 2.0, 2201)


def clip_freeze_short(rng):
    a = centred_programme(rng)
    f0, f1 = FREEZE
    g = graph(spot_picture(2301, 250, ("life", "testsrc", "gradient"))) + (
        f",split[x][y];[x][y]freezeframes=first={f0 + 1}:last={f1}:replace={f0}")
    return g, [a], H264, frames_of(DUR)


def clip_field_order_segment(rng):
    a = fade_edges(to_lufs(music_bed()))
    b0, b1 = (int(t * 50) for t in FIELD_BFF)
    g = (f"{interlaced_source(2401)},trim=end_frame=500,setpts=PTS-STARTPTS,split=3[a][b][c];"
         f"[a]trim=end_frame={b0},setpts=PTS-STARTPTS,tinterlace=mode=interleave_top[a2];"
         f"[b]trim=start_frame={b0}:end_frame={b1},setpts=PTS-STARTPTS,tinterlace=mode=interleave_bottom[b2];"
         f"[c]trim=start_frame={b1},setpts=PTS-STARTPTS,tinterlace=mode=interleave_top[c2];"
         f"[a2][b2][c2]concat=n=3:v=1:a=0,setfield=tff,setsar=16/15")
    return g, [a], MPEG2_TFF, frames_of(DUR)


def flash_enable(phase):
    # 10 flashes a second: the state changes every 50 ms, sampled at 25 fps.
    t0, t1 = FLASH
    return f"between(t,{t0},{t1 - 0.001})*eq(mod(floor(t*20+0.001),2),{phase})"


def clip_flash_red(rng):
    a = centred_programme(rng)
    red = (f"color=c=0xFF0000:s={W}x{H}:r={FPS},format=gbrp,"
           f"scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[red]")
    g = (graph(spot_picture(2501)) + f"[bg];{red};[bg][red]overlay=shortest=1:format=yuv420:enable='{flash_enable(0)}',"
         f"drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='{flash_enable(1)}'")
    return g, [a], FFV1, frames_of(DUR)


def clip_flash_region(rng):
    a = centred_programme(rng)
    w, h = FLASH_REGION
    x, y = (W - w) // 2, (H - h) // 2
    g = graph([("mid_grey", 250, 2601)]) + (
        f",drawbox=x={x}:y={y}:w={w}:h={h}:color=white:t=fill:enable='{flash_enable(0)}',"
        f"drawbox=x={x}:y={y}:w={w}:h={h}:color=black:t=fill:enable='{flash_enable(1)}'")
    return g, [a], FFV1, frames_of(DUR)


def clip_levels_large(rng):
    a = centred_programme(rng)
    w, h = SUPERWHITE_AREA
    x, y = SUPERWHITE_POS
    sw = f"color=c=black:s={w}x{h}:r={FPS},format=yuv420p,geq=lum=252:cb=128:cr=128[sw]"
    g = graph(spot_picture(2701)) + f"[bg];{sw};[bg][sw]overlay=x={x}:y={y}:shortest=1:format=yuv420"
    return g, [a], FFV1, frames_of(DUR)


# Lossless where exact values matter (levels, flashes). Matroska, since a
# QuickTime file cannot say that FFV1's range is limited.
LOSSLESS = {"clean_logo", "flash_red", "flash_region", "levels_large"}


def path_of(outdir, name):
    return os.path.join(outdir, name + (".mkv" if name in LOSSLESS else ".mov"))


CLIPS = {name[5:]: fn for name, fn in sorted(globals().items()) if name.startswith("clip_") and callable(fn)}


# ---------------------------------------------------------------- build ----


def recipe_key(name):
    with open(__file__, "rb") as f:
        src = f.read()
    ff = subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True).stdout.splitlines()[0]
    return hashlib.sha256(src + name.encode() + ff.encode() + np.__version__.encode()).hexdigest()


def build(outdir, name):
    path = path_of(outdir, name)
    keyfile = os.path.join(outdir, "." + name + ".key")
    key = recipe_key(name)
    if os.path.exists(path) and os.path.exists(keyfile) and open(keyfile).read() == key:
        return name, False
    g, audios, codec, frames = CLIPS[name](rng_for(name))
    if (codec is FFV1) != (name in LOSSLESS):
        raise FixtureError(f"{name}: FFV1 clips go in Matroska (LOSSLESS), the others in QuickTime")
    encode(path, g, audios, codec, frames)
    other = os.path.splitext(path)[0] + (".mov" if path.endswith(".mkv") else ".mkv")
    if os.path.exists(other):  # made by an older recipe
        os.remove(other)
    with open(keyfile, "w") as f:
        f.write(key)
    return name, True


# ---------------------------------------------------------------- proof ----
# Independent of Kestrune: the decoded samples with numpy, the picture with
# FFmpeg's filters.


class FixtureError(Exception):
    pass


def need(cond, what):
    if not cond:
        raise FixtureError(what)


def audio_of(path, stream=0):
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", f"0:a:{stream}", "-f", "f32le", "-"],
                       capture_output=True, check=True)
    return np.frombuffer(r.stdout, dtype="<f4").reshape(-1, 2).astype(np.float64)


def rms_db(x):
    return float(db(np.sqrt(np.mean(x**2))))


def lowband_corr(a, t0=0.0, t1=None):
    i0 = int(t0 * SR)
    i1 = len(a) if t1 is None else int(t1 * SR)
    lo = fft_filter(a[i0:i1], hi=200)
    return corr(lo[:, 0], lo[:, 1])


def zero_runs(x, min_len):
    """(start, length) in samples of exact-zero runs at least min_len long."""
    z = np.concatenate([[0], (x == 0).astype(np.int8), [0]])
    d = np.diff(z)
    starts, ends = np.nonzero(d == 1)[0], np.nonzero(d == -1)[0]
    return [(s, e - s) for s, e in zip(starts, ends) if e - s >= min_len]


def prove_dropout(path, t, d, chans, stream=0):
    a = audio_of(path, stream)
    i0, n = int(round(t * SR)), int(round(d * SR))
    for c in range(2):
        seg = a[i0 : i0 + n, c]
        if c in chans:
            need(np.all(seg == 0), f"{path}: channel {c} not zero over {t}+{d}")
            runs = zero_runs(a[:, c], 2)
            need(any(s <= i0 and s + L >= i0 + n and L <= n + 2 for s, L in runs),
                 f"{path}: channel {c} zero run at {t} is not {d} s long")
            need(rms_db(a[i0 - 480 : i0, c]) > -30 and rms_db(a[i0 + n : i0 + n + 480, c]) > -30,
                 f"{path}: channel {c} too quiet around the drop-out")
        else:
            need(np.count_nonzero(seg) > n * 0.9, f"{path}: channel {c} should not drop out")
    return f"zero {n} samples at {i0 / SR:.4f} s, channel(s) {chans}, around: " + ", ".join(
        f"{rms_db(a[i0 - 480 : i0, c]):.1f}/{rms_db(a[i0 + n : i0 + n + 480, c]):.1f} dBFS" for c in chans)


def prove_inverted(path, t0=0.0, t1=None):
    a = audio_of(path)
    c = lowband_corr(a, t0, t1)
    need(c < -0.5, f"{path}: low-band correlation {c:.2f} over {t0}-{t1} is not strongly negative")
    return c


def idet(path, t0, t1):
    r = run(["ffmpeg", "-v", "info", "-hide_banner", "-ss", str(t0), "-t", str(t1 - t0), "-i", path,
             "-vf", "idet", "-an", "-f", "null", "-"])
    m = re.search(r"Multi frame detection: TFF:\s*(\d+)\s*BFF:\s*(\d+)\s*Progressive:\s*(\d+)", r.stderr)
    return tuple(int(x) for x in m.groups())


def luma(path):
    """Every frame's Y' plane, as stored (8 bit, no range conversion)."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                       capture_output=True, check=True)
    fs = W * H * 3 // 2
    buf = np.frombuffer(r.stdout, dtype=np.uint8)
    return buf.reshape(-1, fs)[:, : W * H].reshape(-1, H, W)


def rgb_frame(path, t):
    r = subprocess.run(["ffmpeg", "-v", "error", "-ss", f"{t:.3f}", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                        "-pix_fmt", "rgb24", "-"], capture_output=True, check=True)
    return np.frombuffer(r.stdout, dtype=np.uint8).reshape(H, W, 3)


def prove(outdir, name):
    p = path_of(outdir, name)
    streams = 2 if name == "dropout_other_track" else 1
    # No DC offset but the one flat tops leave on an asymmetric waveform.
    limit = -50 if name == "clipped_below_fs" else -70
    for i in range(streams):
        dc = np.abs(audio_of(p, i).mean(axis=0)).max()
        need(db(dc) < limit, f"{p}: audio stream {i + 1} has a DC offset of {db(dc):.1f} dBFS")
    return prove_fault(p, name)


def prove_fault(p, name):
    if name == "clean_dialogue_strip":
        a = audio_of(p)
        runs = zero_runs(np.abs(a).sum(axis=1), int(0.01 * SR))
        inner = [(s, L) for s, L in runs if s > 0 and s + L < len(a)]
        need(len(inner) >= 2, f"{p}: expected strip-silenced pauses, found {len(inner)}")
        need(all(L / SR >= STRIP_GAP_MIN for _, L in inner), f"{p}: a pause is shorter than {STRIP_GAP_MIN} s")
        need(np.array_equal(a[:, 0], a[:, 1]), f"{p}: dialogue not centred")
        return "pauses of digital zero: " + ", ".join(f"{s / SR:.3f}+{L / SR:.3f}" for s, L in inner)
    if name == "clean_hard_cuts":
        a = audio_of(p)
        runs = zero_runs(np.abs(a).sum(axis=1), int(0.01 * SR))
        out = []
        for f, gap in HARD_CUTS:
            i0 = int(f / FPS * SR)
            need(any(abs(s - i0) <= 1 and abs(L - gap * SR) <= 2 for s, L in runs), f"{p}: no silence at frame {f}")
            need(rms_db(a[i0 - 480 : i0]) > -30 and rms_db(a[i0 + int(gap * SR) : i0 + int(gap * SR) + 480]) > -30,
                 f"{p}: the cut at frame {f} is not hard")
            out.append(f"{i0 / SR:.2f}+{gap:.2f}")
        return "digital silence at " + ", ".join(out)
    if name == "clean_logo":
        lw, lh = LOGO
        x, y = LOGO_POS
        y8 = luma(p)
        area = y8[:, y : y + lh, x : x + lw]
        need(len(y8) == 250, f"{p}: {len(y8)} frames")
        need(area.min() >= 250 and area.max() <= 254, f"{p}: logo not Y' 250..254")
        above = (y8 > 235).reshape(len(y8), -1).mean(axis=1).max()
        need(above <= lw * lh / (W * H) + 1e-6, f"{p}: super-white beyond the logo ({above:.4f})")
        return f"logo {lw}x{lh} ({lw * lh / (W * H) * 100:.2f} % of the picture) Y' 250..254 on every frame"
    if name in ("clean_dark", "clean_highkey"):
        y8 = luma(p).astype(np.int16)
        m = float(y8.mean())
        lo, hi = (25, 35) if name == "clean_dark" else (200, 225)
        need(lo <= m <= hi, f"{p}: mean Y' {m:.1f} outside {lo}..{hi}")
        dif = np.abs(np.diff(y8, axis=0)).mean(axis=(1, 2))
        sec = np.abs(y8[FPS:] - y8[:-FPS]).mean(axis=(1, 2))
        need(dif.min() > 0 and sec.min() > 1.0, f"{p}: not moving ({dif.min():.3f}, {sec.min():.3f})")
        return (f"mean Y' {m:.1f} (range {y8.min()}..{y8.max()}), mean |difference| to the previous frame "
                f"{dif.min():.3f}..{dif.max():.3f}, to the frame 1 s before {sec.min():.2f}..{sec.max():.2f}")
    if name == "clean_pushin":
        y8 = luma(p).astype(np.int16)
        dif = np.abs(np.diff(y8, axis=0)).mean(axis=(1, 2))
        need(dif.min() > 0, f"{p}: two identical frames")
        return f"mean Y' {y8.mean():.1f}, frame difference {dif.min():.2f}..{dif.max():.2f} (mean {dif.mean():.2f})"
    if name == "clean_packshot_end":
        r = run(["ffmpeg", "-v", "info", "-hide_banner", "-i", p, "-vf", "freezedetect=n=0.0005:d=1", "-an", "-f",
                 "null", "-"])
        starts = [float(x) for x in re.findall(r"freeze_start: ([\d.]+)", r.stderr)]
        need(len(starts) == 1 and abs(starts[0] - (DUR - PACKSHOT_TAIL)) < 0.05, f"{p}: still tail {starts}")
        return f"still from {starts[0]:.2f} s"
    if name == "clean_wide_reverb":
        a = audio_of(p)
        full = corr(a[:, 0], a[:, 1])
        need(0.2 <= full <= 0.5, f"{p}: full-band correlation {full:.2f}")
        lo = lowband_corr(a)
        need(lo > 0.5, f"{p}: low-band correlation {lo:.2f}")
        return f"full-band correlation {full:+.2f}, low band {lo:+.2f}, loudness {loudness(a):.1f} LUFS"
    if name == "clean_interlaced_tff":
        tff, bff, prog = idet(p, 0, DUR)
        need(tff > 5 * (bff + 1) and tff > prog, f"{p}: idet TFF {tff} BFF {bff} progressive {prog}")
        return f"idet TFF {tff} BFF {bff} progressive {prog}"
    if name == "clean_psf":
        tff, bff, prog = idet(p, 0, DUR)
        need(prog > 5 * (tff + bff + 1), f"{p}: idet TFF {tff} BFF {bff} progressive {prog}")
        return f"idet TFF {tff} BFF {bff} progressive {prog}"
    if name == "clean_leader":
        a = audio_of(p)
        lb, ls, lk = LEADER["bars"], LEADER["slate"], LEADER["black"]
        tone = a[int(0.5 * SR) : int((lb - 0.5) * SR)]
        pk = db(np.max(np.abs(tone)))
        need(abs(pk + 18) < 0.1, f"{p}: tone peak {pk:.2f} dBFS")
        need(np.all(a[int(lb * SR) : int((lb + ls + lk) * SR)] == 0), f"{p}: slate/black not silent")
        r = run(["ffmpeg", "-v", "info", "-hide_banner", "-i", p, "-vf", "blackdetect=d=0.5:pix_th=0.05", "-an",
                 "-f", "null", "-"])
        bl = re.findall(r"black_start:([\d.]+) black_end:([\d.]+)", r.stderr)
        need(len(bl) == 1 and abs(float(bl[0][0]) - (lb + ls)) < 0.05 and abs(float(bl[0][1]) - (lb + ls + lk)) < 0.05,
             f"{p}: black {bl}")
        return f"tone {pk:.1f} dBFS 0-{lb} s, silence {lb}-{lb + ls + lk} s, black {bl[0][0]}-{bl[0][1]} s"
    if name == "polarity_centred":
        return f"low-band correlation {prove_inverted(p):+.2f}"
    if name == "polarity_wide":
        a = audio_of(p)
        return f"low-band correlation {prove_inverted(p):+.2f}, full band {corr(a[:, 0], a[:, 1]):+.2f}"
    if name == "polarity_pad":
        a = audio_of(p)
        return f"low-band correlation {prove_inverted(p):+.2f}, full band {corr(a[:, 0], a[:, 1]):+.2f}"
    if name == "polarity_mono_vo":
        a = audio_of(p)
        need(np.max(np.abs(a[:, 0] + a[:, 1])) <= 2.0**-23, f"{p}: right is not the inverted left")
        return f"right = -left (within 1 LSB), low-band correlation {prove_inverted(p):+.2f}"
    if name == "polarity_stretch":
        t0, t1 = POLARITY_STRETCH
        a = audio_of(p)
        inside = lowband_corr(a, t0 + 0.05, t1 - 0.05)
        before, after = lowband_corr(a, 0.3, t0 - 0.05), lowband_corr(a, t1 + 0.05, DUR - 0.4)
        need(inside < -0.5 and before > 0.5 and after > 0.5, f"{p}: correlation {before:.2f}/{inside:.2f}/{after:.2f}")
        return f"low-band correlation {before:+.2f} / {inside:+.2f} ({t0}-{t1} s) / {after:+.2f}"
    if name == "dropout_one_channel":
        return prove_dropout(p, *DROPOUT_ONE_CHANNEL, [0])
    if name == "dropout_2ms":
        return prove_dropout(p, *DROPOUT_2MS, [0, 1])
    if name == "dropout_other_track":
        a0 = audio_of(p, 0)
        need(not zero_runs(np.abs(a0[int(0.1 * SR) : -int(0.1 * SR)]).sum(axis=1), 10), f"{p}: the mix drops out")
        return "stream 2: " + prove_dropout(p, *DROPOUT_OTHER_TRACK, [0], stream=1)
    if name == "clipped_below_fs":
        a = audio_of(p)
        lim = np.max(np.abs(a))
        need(abs(db(lim) - CLIP_LEVEL_DB) < 0.01, f"{p}: peak {db(lim):.3f} dBFS")
        flat = np.abs(a[:, 0]) == lim
        runs = zero_runs((~flat).astype(np.int8), 4)
        need(len(runs) > 50, f"{p}: only {len(runs)} flat runs")
        first = np.nonzero(np.abs(a).max(axis=1) == lim)[0][0] / SR
        return f"{len(runs)} flat runs of >=4 samples at {db(lim):.3f} dBFS, first clipped sample {first:.4f} s"
    if name in ("black_tail_1s", "black_tail_2s"):
        secs = 1.0 if name.endswith("1s") else 2.0
        r = run(["ffmpeg", "-v", "info", "-hide_banner", "-i", p, "-vf", "blackdetect=d=0.5:pix_th=0.05", "-an",
                 "-f", "null", "-"])
        bl = re.findall(r"black_start:([\d.]+)", r.stderr)
        need(len(bl) == 1 and abs(float(bl[0]) - (DUR - secs)) < 0.05, f"{p}: black {bl}")
        return f"black from {bl[0]} s"
    if name == "freeze_short":
        r = run(["ffmpeg", "-v", "info", "-hide_banner", "-i", p, "-vf", "freezedetect=n=0.003:d=0.4", "-an", "-f",
                 "null", "-"])
        s = re.findall(r"freeze_start: ([\d.]+)", r.stderr)
        e = re.findall(r"freeze_end: ([\d.]+)", r.stderr)
        need(len(s) == 1 and len(e) == 1, f"{p}: freezes {s} {e}")
        need(abs(float(s[0]) - FREEZE[0] / FPS) < 0.05 and abs(float(e[0]) - (FREEZE[1] + 1) / FPS) < 0.05,
             f"{p}: freeze {s} {e}")
        return f"frozen {s[0]}-{e[0]} s"
    if name == "field_order_segment":
        b0, b1 = FIELD_BFF
        seg = idet(p, b0, b1)
        before, after = idet(p, 0, b0), idet(p, b1, DUR)
        need(seg[1] > 5 * (seg[0] + 1), f"{p}: idet {b0}-{b1}: {seg}")
        need(before[0] > 5 * (before[1] + 1) and after[0] > 5 * (after[1] + 1), f"{p}: idet outside {before} {after}")
        return f"idet TFF/BFF/progressive: before {before}, {b0}-{b1} s {seg}, after {after}"
    if name == "flash_red":
        t0 = FLASH[0]
        on, off, before = rgb_frame(p, t0), rgb_frame(p, t0 + 0.08), rgb_frame(p, t0 - 0.04)
        rm = on.reshape(-1, 3).mean(axis=0)
        need(rm[0] > 250 and rm[1] < 5 and rm[2] < 5, f"{p}: red frame is {rm}")
        need(off.mean() < 3, f"{p}: black frame mean {off.mean():.1f}")
        need(abs(before.astype(int) - on.astype(int)).mean() > 30, f"{p}: no change into the flash")
        ys = luma(p).mean(axis=(1, 2))
        flips = sum(1 for i in range(76, 125) if abs(ys[i] - ys[i - 1]) > 20)
        return f"R'G'B' {rm.round(1).tolist()} / black alternate {t0}-{FLASH[1]} s, {flips} transitions"
    if name == "flash_region":
        w, h = FLASH_REGION
        on = rgb_frame(p, FLASH[0])
        frac = np.mean(on.min(axis=2) > 240)
        need(abs(frac - w * h / (W * H)) < 0.01, f"{p}: white area {frac:.3f}")
        off = rgb_frame(p, FLASH[0] + 0.08)
        frac0 = np.mean(off.max(axis=2) < 5)
        need(abs(frac0 - w * h / (W * H)) < 0.01, f"{p}: black area {frac0:.3f}")
        return f"white/black area {frac * 100:.1f} % of the picture from {FLASH[0]} s"
    if name == "levels_large":
        w, h = SUPERWHITE_AREA
        x, y = SUPERWHITE_POS
        y8 = luma(p)
        need(len(y8) == 250 and np.all(y8[:, y : y + h, x : x + w] == 252), f"{p}: area not Y' 252")
        return f"Y' 252 over {w}x{h} ({w * h / (W * H) * 100:.1f} % of the picture) on every frame"
    return "-"


def make(outdir, names=None, jobs=2, log=print):
    os.makedirs(outdir, exist_ok=True)
    names = names or list(CLIPS)
    with ProcessPoolExecutor(jobs) as ex:
        for name, made in ex.map(build, [outdir] * len(names), names):
            log(f"{'made' if made else 'kept'} {name}")
    failures = []
    proofs = {}

    def one(n):
        try:
            return n, prove(outdir, n), None
        except FixtureError as e:
            return n, None, str(e)

    with ThreadPoolExecutor(jobs) as ex:
        for n, ok, err in ex.map(one, names):
            if err:
                failures.append(err)
                log(f"FIXTURE BROKEN {n}: {err}")
            else:
                proofs[n] = ok
                log(f"proof {n}: {ok}")
    if failures:
        raise SystemExit(f"{len(failures)} fixture(s) are not what they claim")
    return proofs


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    make(sys.argv[1], sys.argv[2:] or None)
