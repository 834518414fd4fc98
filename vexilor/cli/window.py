"""The pygame window and speaker of ``vexilor play`` (the window is the
library's, which the learning environments' "human" render mode opens too)."""

from __future__ import annotations

from vexilor._window import Window, WindowError, display_problem
from vexilor.cli.common import SAMPLE_RATE

__all__ = ["Speaker", "Window", "WindowError", "display_problem"]


class Speaker:
    """Plays the emulator's 1024-sample blocks through pygame's mixer; `ok`
    is False, and `problem` says why, when the mixer cannot play them."""

    def __init__(self, pygame, np):
        self.pygame, self.np = pygame, np
        self.ok = False
        self.pending = []
        try:
            pygame.mixer.init(frequency=SAMPLE_RATE, size=-16, channels=1, buffer=512)
            self.rate, self.size, self.channels = pygame.mixer.get_init()
            self.channel = pygame.mixer.Channel(0)
            self.ok = self.size == -16
            self.problem = "" if self.ok else f"the mixer wants {self.size}-bit samples"
        except pygame.error as e:
            self.problem = str(e)

    def push(self, block: bytes):
        if not self.ok:
            return
        np = self.np
        samples = np.frombuffer(block, dtype="<i2").astype(np.int16)
        if self.rate != SAMPLE_RATE:
            t = np.arange(0, samples.size, SAMPLE_RATE / self.rate)
            samples = np.interp(t, np.arange(samples.size), samples).astype(np.int16)
        self.pending.append(samples)
        # Keep at most about a quarter of a second waiting.
        while sum(p.size for p in self.pending) > self.rate // 4:
            self.pending.pop(0)

    def pump(self):
        if not self.ok or not self.pending or self.channel.get_queue() is not None:
            return
        samples = self.np.concatenate(self.pending)
        self.pending = []
        if self.channels > 1:
            samples = self.np.repeat(samples[:, None], self.channels, axis=1)
        sound = self.pygame.sndarray.make_sound(self.np.ascontiguousarray(samples))
        if self.channel.get_busy():
            self.channel.queue(sound)
        else:
            self.channel.play(sound)

    def drop(self):
        self.pending = []
