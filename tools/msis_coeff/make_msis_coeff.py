#!/usr/bin/python3
"""Builds a stand-in refractivity-coefficient file for the climatology.

The climatology gives the refractivity at latitude, longitude and height h as
    N(h) = 1e6 d exp(-z / H(z)),   z = h / 1000 km,
    H = exp(-(u/100)^2) S(x) + (u a + b),  u = z/100,  x = 1 - 2 exp(-u),
S a Chebyshev series with K coefficients c_1 .. c_K (c_1 weighted by 1/2),
every parameter (c_k, a, b, d) a spherical-harmonic series of orders 0 and 1
up to degree L in colatitude and longitude (unnormalised Legendre functions,
no Condon-Shortley sign). This tool fits that form, month by month, to a
target atmosphere:

- temperature in the style of the 1976 standard atmosphere, piecewise linear
  (troposphere, tropopause, stratosphere, stratopause, mesosphere, mesopause
  at 90 km) with a smooth thermosphere above, varying with latitude, season
  and a small longitude wave;
- hydrostatic pressure from 101325 Pa at the ground, gravity falling off as
  (R / (R + z))^2; dry refractivity N = 0.776 P / T.

The fit runs in two stages: per grid point the height parameters are fitted
by Gauss-Newton least squares on ln N from the ground to 1000 km, with extra
rows matching d ln N/dz in the lowest 8 km; then each parameter is fitted over
the latitude-longitude grid by the spherical-harmonic series. b is kept 0 (it
duplicates c_1 up to the Gaussian factor).

Usage: make_msis_coeff.py [output.nc] [--table reference.txt]
Writes a netCDF-4 file with 12 monthly records on the unlimited dimension,
and optionally a table of target values for tests.
"""

import sys

import numpy as np
import netCDF4

L = 8            # highest spherical-harmonic degree
K = 40           # Chebyshev terms
DEG = 0.0174532925  # the climatology's degree factor
SMOOTH = 1.0     # km, width of the smoothed changes of lapse rate

RD = 287.05      # J/(kg K)
G0 = 9.80665     # m/s^2
RE = 6371.0      # km, radius for the fall-off of gravity
P0 = 101325.0    # Pa

LATS = np.arange(-90.0, 90.1, 5.0)
LONS = np.arange(0.0, 360.0, 30.0)


# ---------------------------------------------------------------------------
# Target atmosphere

def temperature(z, lat, lon, month):
    """Temperature (K) and its height derivative (K/km) at heights z (km, 1-D)
    for each point (lat, lon arrays of the same shape); result (points, heights)."""
    lat = np.asarray(lat, float)[:, None]
    lon = np.asarray(lon, float)[:, None]
    s = np.cos(2.0 * np.pi * (month - 7) / 12.0)   # +1 northern summer
    sl = np.sin(np.radians(lat))
    cl = np.cos(np.radians(lat))
    ss = s * sl * np.abs(sl)                         # + summer hemisphere, - winter; strongest poleward
    t0 = 250.0 + 49.0 * cl**2 + 18.0 * ss + 2.5 * cl * np.cos(np.radians(lon - 30.0))
    ztp = 9.0 + 7.5 * cl**2
    ttp = 195.0 + 25.0 * sl**2
    t32 = 228.0 + 8.0 * ss
    tsp = 268.0 + 10.0 * ss
    t71 = 215.0 - 5.0 * ss
    tmp = 187.0 - 15.0 * ss
    tinf = 1000.0 + 50.0 * ss
    # Piecewise linear through the nodes, each change of lapse rate smoothed
    # over a few kilometres (softplus hinges), as a climatological mean is.
    zn = [ztp, ztp + 3.0, 32.0, 47.0, 51.0, 71.0, 90.0]
    tn = [ttp, ttp, t32, tsp, tsp, t71, tmp]
    z = np.asarray(z, float)[None, :]
    slopes = [(ttp - t0) / ztp]
    for k in range(len(zn) - 1):
        slopes.append((tn[k + 1] - tn[k]) / (zn[k + 1] - zn[k]))
    slopes.append(0.0 * t0)
    t = t0 + slopes[0] * z
    dt = slopes[0] * np.ones_like(z)
    for k in range(len(zn)):
        ds = slopes[k + 1] - slopes[k]
        arg = (z - zn[k]) / SMOOTH
        t = t + ds * SMOOTH * np.logaddexp(0.0, arg)
        dt = dt + ds / (1.0 + np.exp(-arg))
    above = z >= 90.0
    w = (z - 90.0) / 60.0
    t = t + np.where(above, (tinf - tmp) * (1.0 - np.exp(-w * w)), 0.0)
    dt = dt + np.where(above, (tinf - tmp) * np.exp(-w * w) * 2.0 * w / 60.0, 0.0)
    return t, dt


def gravity(z):
    return G0 * (RE / (RE + z)) ** 2


FINE = np.concatenate([np.arange(0.0, 100.0, 0.01), np.arange(100.0, 1000.0001, 0.1)])


def target_profiles(lat, lon, month):
    """ln N and d ln N/dz (1/km) on the fine height grid, per point."""
    t, dt = temperature(FINE, lat, lon, month)
    f = gravity(FINE)[None, :] * 1000.0 / (RD * t)        # 1/km
    dz = np.diff(FINE)[None, :]
    lnp = np.concatenate([np.zeros((t.shape[0], 1)), np.cumsum(0.5 * (f[:, 1:] + f[:, :-1]) * dz, axis=1)],
                         axis=1)
    lnp = np.log(P0) - lnp
    lnn = np.log(0.776) + lnp - np.log(t)
    dlnn = -f - dt / t
    return lnn, dlnn


# ---------------------------------------------------------------------------
# The climatology's height model

def heights_basis(z):
    """Columns multiplying c_1 .. c_K and a in H(z) (z in km, 1-D)."""
    z = np.asarray(z, float)
    u = np.where(z < 0.0, np.tanh(z) / 100.0, z / 100.0)
    x = 1.0 - 2.0 * np.exp(-u)
    g = np.exp(-(u / 100.0) ** 2)
    tch = np.polynomial.chebyshev.chebvander(x, K - 1)   # T_0 .. T_{K-1}
    b = np.empty((z.size, K + 1))
    b[:, 0] = 0.5 * g
    b[:, 1:K] = g[:, None] * tch[:, 1:K]
    b[:, K] = u
    return b


def heights_basis_dz(z, h=1e-4):
    return (heights_basis(z + h) - heights_basis(z - h)) / (2.0 * h)


# Fit heights (km): values above the ground, gradients in the lowest 8 km.
IDX_V = np.unique(np.concatenate([np.searchsorted(FINE, np.arange(0.2, 100.0, 0.2)),
                                  np.searchsorted(FINE, np.arange(100.0, 1000.0001, 2.5))]))
IDX_V = IDX_V[(IDX_V > 0) & (IDX_V < FINE.size)]
Z_V = FINE[IDX_V]
W_V = np.where(Z_V <= 85.0, 1.0, np.where(Z_V <= 200.0, 0.5, 0.2))
IDX_G = np.searchsorted(FINE, np.arange(0.0, 8.0001, 0.1))
Z_G = FINE[IDX_G]
W_G = 5.0
B_V = heights_basis(Z_V)
B_G = heights_basis(Z_G)
DB_G = heights_basis_dz(Z_G)


def fit_point(lnn, dlnn):
    """Height parameters (c_1 .. c_K, a) of one profile."""
    lnn0 = lnn[0]
    tau = lnn0 - lnn[IDX_V]                      # z / H
    ht = Z_V / tau
    w0 = W_V * Z_V / ht**2
    coef, *_ = np.linalg.lstsq(B_V * w0[:, None], ht * w0, rcond=None)
    gt = dlnn[IDX_G]
    for _ in range(4):
        hv = B_V @ coef
        rv = W_V * (Z_V / ht - Z_V / hv)
        jv = (W_V * Z_V / hv**2)[:, None] * B_V
        hg = B_G @ coef
        dhg = DB_G @ coef
        mg = -1.0 / hg + Z_G * dhg / hg**2
        rg = W_G * (mg - gt) / np.abs(gt)
        jg = (W_G / np.abs(gt))[:, None] * (B_G / hg[:, None] ** 2 + Z_G[:, None] * DB_G / hg[:, None] ** 2
                                             - 2.0 * (Z_G * dhg / hg**3)[:, None] * B_G)
        jac = np.vstack([jv, jg])
        res = np.concatenate([rv, rg])
        step, *_ = np.linalg.lstsq(jac, -res, rcond=None)
        coef = coef + step
    return coef


# ---------------------------------------------------------------------------
# Spherical harmonics of orders 0 and 1

def legendre(lat, lon):
    """Basis (points, Z + 2L): P_0 .. P_L, then P_l^1 cos(lon), then P_l^1 sin(lon)."""
    theta = (90.0 - np.asarray(lat, float)) * DEG
    lam = np.asarray(lon, float) * DEG
    c, s = np.cos(theta), np.sin(theta)
    p = np.zeros((c.size, L + 1))
    p[:, 0] = 1.0
    if L >= 1:
        p[:, 1] = c
    for l in range(1, L):
        p[:, l + 1] = ((2 * l + 1) * c * p[:, l] - l * p[:, l - 1]) / (l + 1)
    p1 = np.zeros((c.size, L + 1))
    p1[:, 1] = s
    for l in range(1, L):
        p1[:, l + 1] = ((2 * l + 1) * c * p1[:, l] - (l + 1) * p1[:, l - 1]) / l
    return np.hstack([p, p1[:, 1:] * np.cos(lam)[:, None], p1[:, 1:] * np.sin(lam)[:, None]])


def fit_harmonics(lat, lon, values):
    """Coefficients (Z + 2L, ncol) of the series through values (points, ncol)."""
    w = np.sqrt(np.cos(np.radians(lat)) + 0.05)
    a = legendre(lat, lon) * w[:, None]
    coef, *_ = np.linalg.lstsq(a, values * w[:, None], rcond=None)
    return coef


# ---------------------------------------------------------------------------
# Evaluation of the fitted climatology (for the checks)

def model_lnn(coefs, lat, lon, z):
    """ln N of the fitted climatology at one point, heights z (km)."""
    y = legendre([lat], [lon])[0]
    par = y @ coefs["H"]                     # c_1 .. c_K, a
    d = y @ coefs["d"]
    h = heights_basis(z) @ par
    return np.log(1e6 * d) - z / h, h


def fit_month(month):
    glat, glon = np.meshgrid(LATS, LONS, indexing="ij")
    glat, glon = glat.ravel(), glon.ravel()
    lnn, dlnn = target_profiles(glat, glon, month)
    par = np.array([fit_point(lnn[i], dlnn[i]) for i in range(glat.size)])
    d = np.exp(lnn[:, 0]) / 1e6
    return {"H": fit_harmonics(glat, glon, par), "d": fit_harmonics(glat, glon, d[:, None])}


def check_month(coefs, month):
    worst_n, worst_g, worst_mono = 0.0, 0.0, np.inf
    zc = FINE[FINE <= 80.0]
    lats = np.arange(-89.0, 90.0, 7.0)
    lons = np.arange(5.0, 360.0, 40.0)
    for la in lats:
        lnn_t, dlnn_t = target_profiles([la] * lons.size, lons, month)
        for j, lo in enumerate(lons):
            lm, h = model_lnn(coefs, la, lo, FINE)
            m = FINE <= 80.0
            worst_n = max(worst_n, np.max(np.abs(np.expm1(lm[m] - lnn_t[j][m]))))
            g = FINE <= 6.0
            nm = np.exp(lm)
            dm = np.gradient(nm, FINE)
            dt = np.exp(lnn_t[j]) * dlnn_t[j]
            worst_g = max(worst_g, np.max(np.abs(dm[g] / dt[g] - 1.0)))
            # decreasing: d(z/H)/dz > 0
            tau = FINE / h
            worst_mono = min(worst_mono, np.min(np.diff(tau)), np.min(h))
    return worst_n, worst_g, worst_mono


def write_file(path, months):
    nc = netCDF4.Dataset(path, "w", format="NETCDF4")
    nc.title = "Stand-in refractivity climatology coefficients fitted to a standard-style atmosphere"
    nc.history = "made by tools/msis_coeff/make_msis_coeff.py"
    nc.createDimension("month", None)
    nc.createDimension("term", K)
    nc.createDimension("degree0", L + 1)
    nc.createDimension("degree1", L)
    cvars = {}
    chunk = {"month": 1, "term": K, "degree0": L + 1, "degree1": L}   # one record per chunk
    for name, dims in [("ref_Ac0", ("month", "term", "degree0")), ("ref_Ac1", ("month", "term", "degree1")),
                       ("ref_Bc1", ("month", "term", "degree1"))]:
        cvars[name] = nc.createVariable(name, "f8", dims, zlib=True,
                                         chunksizes=tuple(chunk[d] for d in dims))
    for p in "abd":
        for name, dims in [(f"ref_A{p}0", ("month", "degree0")), (f"ref_A{p}1", ("month", "degree1")),
                           (f"ref_B{p}1", ("month", "degree1"))]:
            cvars[name] = nc.createVariable(name, "f8", dims, zlib=True,
                                             chunksizes=tuple(chunk[d] for d in dims))
    for m, coefs in enumerate(months):
        h = coefs["H"]               # (Z + 2L, K + 1)
        d = coefs["d"][:, 0]
        z0, c1, s1 = slice(0, L + 1), slice(L + 1, 2 * L + 1), slice(2 * L + 1, 3 * L + 1)
        cvars["ref_Ac0"][m, :, :] = h[z0, :K].T
        cvars["ref_Ac1"][m, :, :] = h[c1, :K].T
        cvars["ref_Bc1"][m, :, :] = h[s1, :K].T
        cvars["ref_Aa0"][m, :] = h[z0, K]
        cvars["ref_Aa1"][m, :] = h[c1, K]
        cvars["ref_Ba1"][m, :] = h[s1, K]
        cvars["ref_Ab0"][m, :] = 0.0
        cvars["ref_Ab1"][m, :] = 0.0
        cvars["ref_Bb1"][m, :] = 0.0
        cvars["ref_Ad0"][m, :] = d[z0]
        cvars["ref_Ad1"][m, :] = d[c1]
        cvars["ref_Bd1"][m, :] = d[s1]
    nc.close()


TABLE_POINTS = [(0.0, 0.0), (45.0, 100.0), (-60.0, 250.0), (75.0, -30.0), (-30.0, 170.0), (89.0, 10.0)]
TABLE_MONTHS = [1, 4, 7, 10]


def write_table(path):
    zt = np.arange(0.0, 80.0001, 2.0)
    idx = np.searchsorted(FINE, zt - 1e-9)
    with open(path, "w") as f:
        f.write("# Target atmosphere of the stand-in climatology: month, latitude (deg), longitude (deg),\n")
        f.write("# height (m), dry refractivity N (N-units), dN/dh (N-units per metre).\n")
        for month in TABLE_MONTHS:
            lat = np.array([p[0] for p in TABLE_POINTS])
            lon = np.array([p[1] for p in TABLE_POINTS])
            lnn, dlnn = target_profiles(lat, lon, month)
            for i in range(lat.size):
                for k, j in enumerate(idx):
                    n = np.exp(lnn[i, j])
                    f.write("%d %.1f %.1f %.1f %.10g %.10g\n" % (month, lat[i], lon[i], zt[k] * 1000.0, n,
                                                                 n * dlnn[i, j] / 1000.0))


def main(argv):
    out = "MSIS_coeff.nc"
    table = None
    args = list(argv)
    if "--table" in args:
        i = args.index("--table")
        table = args[i + 1]
        del args[i:i + 2]
    if args:
        out = args[0]
    months = []
    for month in range(1, 13):
        coefs = fit_month(month)
        wn, wg, wm = check_month(coefs, month)
        print("month %2d: max |dN/N| 0-80 km %.4f, max |d(dN/dz)| 0-6 km %.4f, min d(z/H) %.3g" % (month, wn, wg, wm))
        months.append(coefs)
    write_file(out, months)
    if table:
        write_table(table)


if __name__ == "__main__":
    main(sys.argv[1:])
