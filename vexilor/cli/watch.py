"""The watch list of ``vexilor play --watch``: chosen bytes of the CPU
address space, drawn over the game's picture every frame."""

from __future__ import annotations

import os

from vexilor.cli.common import CliError

BOX = (0, 0, 0)  # the panel behind the text
TEXT = (255, 255, 255)
MARGIN = 2


def watch_addresses(text: str) -> list[int]:
    """The addresses ``--watch`` names: a list such as ``0x75A,0x7E0`` or
    the file a :class:`vexilor.RamSearch` saved."""
    from vexilor.ram_search import load_addresses, parse_addresses

    try:
        if os.path.isfile(text):
            addresses = load_addresses(text)
        else:
            addresses = parse_addresses(text)
    except ValueError as e:
        raise CliError(f"--watch: {e}") from None
    if not addresses:
        raise CliError(f"--watch: {text} holds no addresses")
    return addresses


class WatchList:
    """Lines of ``$ADDR  value (hex)`` for *addresses* of a live memory
    array, and their drawing in the top-left corner of a pygame surface."""

    LIMIT = 16  # lines drawn; a longer list says how many more there are

    def __init__(self, addresses, memory):
        self.addresses = list(addresses)
        self.memory = memory
        self.font = None

    def lines(self) -> list[str]:
        shown = self.addresses[: self.LIMIT]
        out = [f"${a:04X} {int(self.memory[a]):3d} ${int(self.memory[a]):02X}" for a in shown]
        if len(self.addresses) > self.LIMIT:
            out.append(f"+{len(self.addresses) - self.LIMIT} more")
        return out

    def draw(self, pygame, screen) -> None:
        """Draws the lines on *screen*; with no font module, shows them in
        the caption instead."""
        lines = self.lines()
        if self.font is None:
            try:
                pygame.font.init()
                self.font = pygame.font.Font(None, 18)
            except (pygame.error, AttributeError, NotImplementedError, ImportError):
                self.font = False
        if self.font is False:
            return
        rendered = [self.font.render(line, True, TEXT) for line in lines]
        width = max(r.get_width() for r in rendered) + 2 * MARGIN
        height = sum(r.get_height() for r in rendered) + 2 * MARGIN
        screen.fill(BOX, (0, 0, width, height))
        y = MARGIN
        for r in rendered:
            screen.blit(r, (MARGIN, y))
            y += r.get_height()

    def caption(self) -> str:
        """The lines for a caption, when no font can draw them."""
        return "  ".join(self.lines()) if self.font is False else ""
