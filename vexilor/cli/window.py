"""The pygame window and speaker of ``vexilor play``, and the window of the
learning environment's "human" render mode."""

from __future__ import annotations

import os
import sys

from vexilor.cli.common import HEIGHT, SAMPLE_RATE, WIDTH, CliError, need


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


def display_problem():
    """Why no window can open here, or None."""
    if os.environ.get("SDL_VIDEODRIVER"):
        return None
    if sys.platform.startswith("linux") and not (
        os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")
    ):
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
    return None


class Window:
    """A pygame window that shows the console's picture *scale* times its
    size; ``play`` and the learning environment's "human" mode use it.

    Raises CliError when no window can open here (no display, no pygame).
    """

    def __init__(self, scale: int = 3, purpose: str = "play"):
        if scale < 1:
            raise CliError("the window scale needs a positive whole number")
        problem = display_problem()
        if problem:
            raise CliError(f"{problem}, so {purpose} cannot open a window")
        os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
        self.pygame = pygame = need("pygame", f"the {purpose} window")
        try:
            pygame.display.init()
            self.screen = pygame.display.set_mode((WIDTH * scale, HEIGHT * scale))
        except pygame.error as e:
            pygame.quit()
            raise CliError(f"cannot open a window ({e}), so {purpose} cannot run here") from None

    def show(self, picture, overlay=None):
        """Draws a (240, 256, 3) RGB picture scaled to the window, then
        *overlay(pygame, screen)* over it, if given."""
        pygame = self.pygame
        frame_surface = pygame.image.frombuffer(picture.tobytes(), (WIDTH, HEIGHT), "RGB")
        self.screen.blit(pygame.transform.scale(frame_surface, self.screen.get_size()), (0, 0))
        if overlay is not None:
            overlay(pygame, self.screen)
        pygame.display.flip()

    def close(self):
        self.pygame.quit()
