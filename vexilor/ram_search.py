"""Finding where a game keeps a number: the classic RAM search.

Every address of the searched memory starts as a candidate. Play a little,
then keep the candidates whose byte did what the number did since the last
look (it increased, it is now 3, it did not change...), and repeat: a few
rounds leave the address of the score, the lives or the timer::

    search = vexilor.RamSearch(nes)      # CPU RAM and cartridge RAM
    ...                                  # lose a life
    search.decreased()
    ...                                  # play on without losing one
    search.unchanged()
    search.equal(2)                      # the screen says 2 lives
    search.candidates()                  # {address: value}

Each filter compares the bytes of now with the snapshot the search took at
its last filter (or at its start) and then takes a new one. ``undo`` puts
back the candidates and the snapshot from before the last filter.
``vexilor play --watch`` draws chosen addresses over the game, and takes a
search's candidates from the file :meth:`RamSearch.save` writes.
"""

from __future__ import annotations

import json
import os
import pathlib

import numpy as np

__all__ = ["RamSearch", "REGIONS", "parse_addresses", "load_addresses"]

# The memories a search looks at: the console's 2 KiB of RAM and the
# cartridge's 8 KiB at $6000-$7FFF.
REGIONS = {"ram": (0x0000, 0x0800), "cartridge": (0x6000, 0x8000)}


class RamSearch:
    """A search over some of the CPU address space of a unit.

    Args:
        nes: the unit (a :class:`vexilor.NES`), or an environment with an
            ``nes`` attribute (a :class:`vexilor.gym.NesEnv`).
        regions: names from :data:`REGIONS`: ``"ram"`` ($0000-$07FF) and
            ``"cartridge"`` ($6000-$7FFF).
        signed: compare bytes as -128..127 instead of 0..255 (matters for
            ``equal``, ``greater`` and ``less``).
    """

    def __init__(self, nes, regions=("ram", "cartridge"), signed: bool = False):
        nes = getattr(nes, "nes", nes)
        if not hasattr(nes, "cpuMem"):
            raise TypeError(
                f"nes must be a vexilor.NES or an environment, not {type(nes).__name__}"
            )
        if isinstance(regions, str):
            regions = (regions,)
        unknown = [r for r in regions if r not in REGIONS]
        if unknown or not regions:
            raise ValueError(
                f"regions: {unknown or 'none given'}; the regions are {', '.join(REGIONS)}"
            )
        self._memory = nes.cpuMem()
        self._spans = [REGIONS[r] for r in dict.fromkeys(regions)]
        self._all = np.concatenate([np.arange(a, b) for a, b in self._spans])
        self._dtype = np.int8 if signed else np.uint8
        self._history: list[tuple[np.ndarray, np.ndarray]] = []
        self.restart()

    # --- the state of the search ------------------------------------------------

    def restart(self) -> None:
        """Every address a candidate again, and a new snapshot."""
        self._addresses = self._all.copy()
        self._snapshot = self._now()
        self._history.clear()

    def snapshot(self) -> None:
        """Takes a new snapshot without filtering: the next filter compares
        with the bytes of now."""
        self._snapshot = self._now()

    def __len__(self) -> int:
        return int(self._addresses.size)

    @property
    def addresses(self) -> np.ndarray:
        """The candidates' addresses, in order (a copy)."""
        return self._addresses.copy()

    def candidates(self, limit: int | None = None) -> dict[int, int]:
        """``{address: value now}`` of the candidates (the first *limit*)."""
        chosen = self._addresses[:limit]
        values = self._memory[chosen].view(self._dtype)
        return {int(a): int(v) for a, v in zip(chosen, values)}

    def table(self, limit: int = 20) -> str:
        """The candidates as text: address, the value before the last filter
        (at the snapshot it compared with), the value now."""
        chosen = self._addresses[:limit]
        if self._history:
            addresses, snapshot = self._history[-1]
            before = snapshot[np.searchsorted(addresses, chosen)]
        else:
            before = self._snapshot[:limit]
        now = self._memory[chosen].view(self._dtype)
        lines = [f"{len(self)} candidates" + (f" (first {limit})" if len(self) > limit else "")]
        lines += [f"${a:04X}  {int(b):4d} -> {int(v):4d}" for a, b, v in zip(chosen, before, now)]
        return "\n".join(lines)

    # --- the filters ---------------------------------------------------------------

    def equal(self, value: int) -> int:
        """Keeps the bytes that now hold *value*; returns how many are left."""
        value = self._value(value)
        return self._keep(lambda before, now: now == value)

    def not_equal(self, value: int) -> int:
        value = self._value(value)
        return self._keep(lambda before, now: now != value)

    def greater(self, value: int) -> int:
        value = self._value(value)
        return self._keep(lambda before, now: now > value)

    def less(self, value: int) -> int:
        value = self._value(value)
        return self._keep(lambda before, now: now < value)

    def changed(self) -> int:
        """Keeps the bytes that changed since the last snapshot."""
        return self._keep(lambda before, now: now != before)

    def unchanged(self) -> int:
        return self._keep(lambda before, now: now == before)

    def increased(self) -> int:
        return self._keep(lambda before, now: now > before)

    def decreased(self) -> int:
        return self._keep(lambda before, now: now < before)

    def changed_by(self, delta: int) -> int:
        """Keeps the bytes that went up by *delta* (down, if negative) since
        the last snapshot, counted modulo 256 as a byte wraps."""
        if isinstance(delta, bool) or not isinstance(delta, (int, np.integer)):
            raise TypeError(f"delta must be a whole number, not {type(delta).__name__}")
        if not -255 <= delta <= 255:
            raise ValueError(f"delta must be -255 to 255, not {delta}")
        step = delta % 256
        return self._keep(lambda before, now: (now - before) % 256 == step)

    def undo(self) -> int:
        """Puts back the candidates and the snapshot from before the last
        filter; returns how many candidates there are."""
        if not self._history:
            raise ValueError("undo: no filter to undo")
        self._addresses, self._snapshot = self._history.pop()
        return len(self)

    # --- saving --------------------------------------------------------------------

    def save(self, path) -> None:
        """Writes the candidates' addresses to *path* as JSON, for ``vexilor
        play --watch`` or :func:`load_addresses`."""
        data = {"addresses": [int(a) for a in self._addresses]}
        pathlib.Path(path).write_text(json.dumps(data) + "\n")

    # --- inside ----------------------------------------------------------------------

    def _now(self) -> np.ndarray:
        return self._memory[self._addresses].view(self._dtype).copy()

    def _value(self, value) -> int:
        if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
            raise TypeError(f"value must be a whole number, not {type(value).__name__}")
        low, high = (-128, 127) if self._dtype is np.int8 else (0, 255)
        if not low <= value <= high:
            raise ValueError(f"value must be {low} to {high} for a byte, not {value}")
        return int(value)

    def _keep(self, test) -> int:
        now = self._now()
        keep = test(self._snapshot.astype(np.int16), now.astype(np.int16))
        self._history.append((self._addresses, self._snapshot))
        self._addresses, self._snapshot = self._addresses[keep], now[keep]
        return len(self)


def parse_addresses(text: str) -> list[int]:
    """Addresses such as ``"0x75A,0x7E0"`` or ``"$75A 2016"``: hexadecimal
    with ``0x`` or ``$``, decimal otherwise, separated by commas or spaces.

    Raises:
        ValueError: a word is not an address of $0000-$FFFF.
    """
    out = []
    for word in text.replace(",", " ").split():
        try:
            if word.startswith("$"):
                value = int(word[1:], 16)
            else:
                value = int(word, 0)
        except ValueError:
            raise ValueError(f"{word!r} is not an address such as 0x75A, $75A or 1882") from None
        if not 0 <= value <= 0xFFFF:
            raise ValueError(f"{word!r} is outside $0000-$FFFF")
        out.append(value)
    if not out:
        raise ValueError("no addresses given")
    return out


def load_addresses(path) -> list[int]:
    """The addresses of a file :meth:`RamSearch.save` wrote.

    Raises:
        ValueError: the file is not such a file (the message names it).
    """
    path = pathlib.Path(os.fspath(path))
    try:
        data = json.loads(path.read_text())
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as e:
        raise ValueError(f"{path}: not a saved search ({e})") from None
    addresses = data.get("addresses") if isinstance(data, dict) else None
    if not isinstance(addresses, list) or not all(
        isinstance(a, int) and not isinstance(a, bool) and 0 <= a <= 0xFFFF for a in addresses
    ):
        raise ValueError(f"{path}: addresses: a list of addresses $0000-$FFFF is expected")
    return addresses
