#!/usr/bin/python3
"""Synthetic GNSS radio occultation for the phase-correction programs.

Builds one occultation from simple physics, independently of the correction
code: a LEO near 800 km and a GNSS satellite near 20200 km on circular
coplanar orbits, a setting or rising straight-line geometry, an excess phase
from an exponential refractivity profile (linear below the surface), an
ionospheric term that differs between L1 and L2, and a model phase within a
few metres of the truth. Samples whose straight-line tangent height lies below
a switch height are tracked in open loop; there the observed phases carry the
artefacts the correction removes: navigation bits (50 bit/s, half a cycle on
L1), half-cycle jumps at bit boundaries (only when the bits are left to be
estimated), full-cycle jumps on both phases, and an offset against the
closed-loop data. Optionally the navigation bits are supplied in the flag
digits, displaced by a lag of whole samples.

Writes the input file (quillon_given's 159-column or quillon's 168-column
records) and a truth file with one line per sample:
    index  open-loop-flag  L1-truth  L2-truth  model-phase
(the truth being the observed phases without artefacts, rounded as written).
"""
import argparse
import math
import sys

import numpy as np

C_LIGHT = 299792458.0
GM = 3.986004418e14
R_EARTH = 6371000.0
F_L1 = 1575420000.0
F_L2 = 1227600000.0
BIT_PERIOD = 0.02  # GPS navigation data: 50 bit/s


def excess_phase(h):
    """Straight-line excess phase (m) of an exponential atmosphere at tangent
    height h (m): N0 1e-6 sqrt(2 pi R H) exp(-h/H), continued linearly below 0."""
    n0, scale = 300.0, 7000.0
    s0 = n0 * 1e-6 * math.sqrt(2.0 * math.pi * R_EARTH * scale)
    h = np.asarray(h, dtype=float)
    return np.where(h >= 0.0, s0 * np.exp(-np.maximum(h, 0.0) / scale), s0 * (1.0 - h / scale))


def tangent_height(delta, r_l, r_g):
    """Height of the straight line between two coplanar satellites at radii
    r_l, r_g separated by the angle delta."""
    d = math.sqrt(r_l * r_l + r_g * r_g - 2.0 * r_l * r_g * math.cos(delta))
    return r_l * r_g * abs(math.sin(delta)) / d - R_EARTH


def angle_for_height(h, r_l, r_g):
    """Separation angle (between the grazing angle and pi) at which the
    straight line has tangent height h."""
    lo = math.acos(R_EARTH / r_l) + math.acos(R_EARTH / r_g) - 0.5  # line well above the Earth
    hi = math.pi - 1e-6
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if tangent_height(mid, r_l, r_g) > h:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


def rotation(rng):
    """A random rotation matrix (orbit plane orientation)."""
    q = rng.normal(size=4)
    q /= np.linalg.norm(q)
    w, x, y, z = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                     [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                     [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rate", type=float, default=50.0, help="samples per second (default 50)")
    p.add_argument("--length", type=float, default=60.0, help="duration in seconds (default 60)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--direction", choices=["setting", "rising"], default="setting")
    p.add_argument("--bits", choices=["estimated", "supplied"], default="estimated",
                   help="leave the navigation bits to be estimated, or supply them in the flag digits")
    p.add_argument("--lag", type=int, default=0, help="samples by which the supplied bits are displaced (-10..10)")
    p.add_argument("--layout", choices=["given", "quillon"], default="given",
                   help="159-column records (quillon_given) or 168-column records (quillon)")
    p.add_argument("--top", type=float, default=90e3, help="highest straight-line tangent height (m)")
    p.add_argument("--switch-fraction", type=float, default=0.4,
                   help="fraction of the time spent above the open-loop switch height")
    p.add_argument("--month", type=int, default=7)
    p.add_argument("--output", required=True, help="input file for the program")
    p.add_argument("--truth", required=True, help="truth file")
    a = p.parse_args(argv)
    if abs(a.lag) > 10:
        p.error("--lag must lie in -10..10")
    rng = np.random.default_rng(a.seed)

    n = int(round(a.length * a.rate))
    if n < 2:
        p.error("fewer than two samples")
    dt = 1.0 / a.rate

    # Orbits: radii, angular rates, a random orientation of the common plane.
    r_l = R_EARTH + 800e3 + rng.uniform(-20e3, 20e3)
    r_g = R_EARTH + 20200e3 + rng.uniform(-50e3, 50e3)
    w_l = math.sqrt(GM / r_l ** 3)
    w_g = math.sqrt(GM / r_g ** 3)
    rot = rotation(rng)
    theta_g0 = rng.uniform(0.0, 2.0 * math.pi)
    delta_top = angle_for_height(a.top, r_l, r_g)
    # Setting: the LEO moves against the GNSS satellite's sense, the angle
    # between them grows and the line sinks; rising: the LEO overtakes it.
    sense = -1.0 if a.direction == "setting" else 1.0
    rate_delta = w_g - sense * w_l
    delta_0 = delta_top if a.direction == "setting" else delta_top - rate_delta * a.length

    # Receiver sample times, placed so that transmission times keep clear of
    # the navigation-bit boundaries.
    t0 = 1000.0
    k = np.arange(n)

    def positions(t):
        tt = t - t0
        th_g = theta_g0 + w_g * tt
        th_l = th_g - (delta_0 + rate_delta * tt)
        pl = np.stack([r_l * np.cos(th_l), r_l * np.sin(th_l), np.zeros_like(th_l)], axis=1) @ rot.T
        pg = np.stack([r_g * np.cos(th_g), r_g * np.sin(th_g), np.zeros_like(th_g)], axis=1) @ rot.T
        return pl, pg

    def geometric_time(t, pl, pg):
        d = pg - pl
        return t - np.sqrt((d[:, 0] * d[:, 0] + d[:, 1] * d[:, 1]) + d[:, 2] * d[:, 2]) / C_LIGHT

    t = t0 + k * dt
    pl, pg = positions(t)
    tg = geometric_time(t, pl, pg)
    target = 0.5 * min(dt, BIT_PERIOD)
    t0 += (target - math.fmod(tg[0], min(dt, BIT_PERIOD))) % min(dt, BIT_PERIOD)
    t = np.array([float("%.10f" % x) for x in t0 + k * dt])
    pl, pg = positions(t)
    pl = np.round(pl, 5)
    pg = np.round(pg, 5)
    tg = geometric_time(t, pl, pg)
    frac = np.mod(tg, BIT_PERIOD)
    margin = np.minimum(frac, BIT_PERIOD - frac).min()
    if margin < 1e-6:
        sys.stderr.write("synth_occultation: a sample lies within %.3g s of a bit boundary\n" % margin)
        return 1

    # Straight-line tangent heights and the physics of the phases.
    d = pg - pl
    cross = np.cross(pl, pg)
    h = np.linalg.norm(cross, axis=1) / np.linalg.norm(d, axis=1) - R_EARTH
    s = excess_phase(h)
    tt = (t - t[0]) / max(t[-1] - t[0], dt)
    tec = 1e17 * (1.0 + 0.3 * tt + 0.1 * np.sin(2.0 * math.pi * tt))  # electrons per m^2
    l1_true = s - 40.3 * tec / F_L1 ** 2 + rng.normal(0.0, 0.001, n)
    l2_true = s - 40.3 * tec / F_L2 ** 2 + rng.normal(0.0, 0.001, n)
    model = s + 2.0 * np.sin(2.0 * math.pi * (t - t[0]) / 50.0 + rng.uniform(0, 2 * math.pi)) + rng.uniform(-1, 1)

    # Open loop below the switch height.
    i_switch = int(round(a.switch_fraction * (n - 1)))
    h_switch = h[i_switch] if a.direction == "setting" else h[n - 1 - i_switch]
    openloop = h < h_switch
    ol_dir = -1 if a.direction == "setting" else 1

    # Artefacts of the open-loop samples.
    lam1 = C_LIGHT / F_L1
    lam2 = C_LIGHT / F_L2
    period = np.floor(tg / BIT_PERIOD).astype(np.int64)
    p0 = period.min()
    bits_of_period = rng.integers(0, 2, period.max() - p0 + 1)
    navbit = bits_of_period[period - p0]
    half = np.zeros(n, dtype=np.int64)
    full1 = np.zeros(n, dtype=np.int64)
    full2 = np.zeros(n, dtype=np.int64)
    idx = np.flatnonzero(openloop)
    if a.bits == "estimated":
        # Persistent half-cycle jumps where a new bit period begins.
        boundaries = [i for i in idx[1:] if period[i] != period[i - 1] and openloop[i - 1]]
        for i in rng.choice(boundaries, size=min(5, len(boundaries)), replace=False) if boundaries else []:
            half[i:] += 1
    for full, count in ((full1, 6), (full2, 4)):
        if len(idx) > 2:
            for i in rng.choice(idx[1:], size=min(count, len(idx) - 1), replace=False):
                full[i:] += rng.choice([-2, -1, 1, 2])
    off1 = rng.uniform(-3.0, 3.0)
    off2 = rng.uniform(-3.0, 3.0)
    ol = openloop.astype(float)
    l1_obs = l1_true + ol * (navbit * lam1 / 2 + half * lam1 / 2 + full1 * lam1 + off1)
    l2_obs = l2_true + ol * (full2 * lam2 + off2)

    # Flag digits: bit 0 open loop; bits 1 and 2 the supplied bit and its
    # validity, displaced by the lag (word i carries the bit of sample i - lag).
    flags = openloop.astype(np.int64)
    if a.bits == "supplied":
        for i in range(n):
            j = i - a.lag
            if 0 <= j < n and openloop[j]:
                flags[i] |= 2 * int(navbit[j]) + 4

    pw = 17 if a.layout == "given" else 20

    def fixed(v, w, dec):
        text = "%*.*f" % (w, dec, v)
        if len(text) > w:
            raise SystemExit("synth_occultation: value %r does not fit %d columns" % (v, w))
        return text

    with open(a.output, "w") as f:
        f.write("%d %d %.1f %.1f\n" % (n, ol_dir, F_L1, F_L2))
        for i in range(n):
            f.write(fixed(t[i], 15, 10) + fixed(l1_obs[i], pw, 8) + fixed(l2_obs[i], pw, 8) +
                    fixed(model[i], pw, 8) + "".join(fixed(x, 15, 5) for x in pl[i]) +
                    "".join(fixed(x, 15, 5) for x in pg[i]) + "%1d%2d\n" % (flags[i], a.month))
    with open(a.truth, "w") as f:
        for i in range(n):
            f.write("%d %d %.8f %.8f %.8f\n" % (i + 1, int(openloop[i]), l1_true[i], l2_true[i], model[i]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
