import vexilor


def test_package_exposes_the_emulator():
    assert hasattr(vexilor, "NES")
