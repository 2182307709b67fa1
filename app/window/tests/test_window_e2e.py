#!/usr/bin/python3
"""The real px740 window on a virtual X server, driven through the accessibility tree as a
person would use it, against the terminal simulator. Run inside desktop_session.py:

    desktop_session.py -- test_window_e2e.py --px740 PATH --sim PATH [unittest args]
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

TESTING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testing")
sys.path.insert(0, TESTING)
import atspi_driver as drv  # noqa: E402

ARGS = None


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Simulator:
    """One px74x-sim process; its first line tells where it listens, the others (frames received
    and sent, command answers) are collected as they come."""

    def __init__(self, args, log):
        self.log = open(log, "wb")
        self.proc = subprocess.Popen([ARGS.sim] + args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log)
        first = self.proc.stdout.readline().decode().split()
        self.kind, self.where = (first + ["", ""])[:2]
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.append(raw.decode("latin-1").rstrip("\n"))

    def command(self, line):
        count = len(self.lines)
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        ok = drv.wait_until(lambda: any(x.startswith(("OK", "ERR"))
                                        for x in self.lines[count:]), 5)
        return ok and any(x.startswith("OK") for x in self.lines[count:])

    def received(self, prefix, timeout=10.0):
        """The first frame received since the last call that begins with prefix (escaped the
        simulator's way, without STX), or None."""
        want = "RX \\x02" + prefix
        def look():
            for i, x in enumerate(self.lines):
                if x.startswith(want):
                    del self.lines[:i + 1]
                    return x[len("RX \\x02"):-len("\\x0D")]
            return None
        return drv.wait_until(look, timeout)

    def forget(self):
        self.lines.clear()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


class WindowCase(unittest.TestCase):
    """A private home, program folder and settings store per test; the program and simulators
    a test starts end with it."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="px-e2e-")
        self.home = os.path.join(self.root, "px740")
        self.config = os.path.join(self.root, "config")
        self.procs = []
        self.sims = []
        self.app = None

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        for sim in self.sims:
            sim.stop()
        if os.environ.get("PX_KEEP_E2E"):
            print("kept", self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def env(self):
        env = dict(os.environ)
        env.update(HOME=self.root, PX740_HOME=self.home, XDG_CONFIG_HOME=self.config,
                   XDG_DATA_HOME=os.path.join(self.root, "data"),
                   LSAN_OPTIONS="suppressions=" + os.path.join(TESTING, "lsan.supp"))
        return env

    def pty_sim(self, *args):
        sim = Simulator(["--pty"] + list(args), os.path.join(self.root, "sim.err"))
        self.sims.append(sim)
        self.assertEqual(sim.kind, "PTY")
        return sim

    def port_map(self, ports):
        text = "[SERIALCOMM]\r\n" + "".join("%s=COM%d\r\n" % (p, n) for p, n in ports.items())
        write_bytes(os.path.join(self.config, "serlo", "ports.ini"), text.encode())

    def directory(self, entries):
        text = "".join("%d,%s,,%d,19200,%s,%d\r\n" % e for e in entries)
        write_bytes(os.path.join(self.home, "PX740.TXT"), text.encode())

    def start(self, args=()):
        out = open(os.path.join(self.root, "px740.out"), "wb")
        proc = subprocess.Popen([ARGS.px740] + list(args), env=self.env(), stdout=out,
                                stderr=subprocess.STDOUT)
        out.close()
        self.procs.append(proc)
        self.proc = proc
        self.app = drv.Program(proc.pid)
        return self.app

    def refused_close(self, app, title="Terminal Manager"):
        """Presses the close box while closing must be refused; returns the refusal's box."""
        for attempt in range(3):
            self.assertTrue(drv.close_window(self.proc.pid, title), "no window to close")
            try:
                return app.dialog("frmMsg", timeout=8)
            except AssertionError:
                # The same dropped close request as in close(): press the close box again.
                if attempt == 2:
                    raise
        return None

    def dismiss_late_refusals(self, app):
        """A close request delivered late gives a second refusal after the first: dismiss it."""
        def showing_refusal():
            for w in app.windows():
                if (drv.describe(w) == "frmMsg"
                        and w.get_state_set().contains(drv.Atspi.StateType.SHOWING)):
                    return w
            return None
        late = drv.wait_until(showing_refusal, 2)
        if late:
            app.press(app.find("cmdButton", within=late))

    def close(self, expect_status=0, title="Terminal Manager"):
        """Closes the main window with its close box; the program must end with its saves."""
        status = None
        for _ in range(2):
            self.assertTrue(drv.close_window(self.proc.pid, title), "no window to close")
            try:
                status = self.proc.wait(timeout=8)
                break
            except subprocess.TimeoutExpired:
                continue
        if status is None:
            # Rarely the virtual server's client drops the close request (no window manager
            # stands between them); the program's own stop path must then do the same work.
            print("close request not delivered; SIGTERM instead", file=sys.stderr)
            self.proc.terminate()
            try:
                status = self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.fail("the program did not end after its window was closed: %r"
                          % drv.name(self.app.find("labStatus", timeout=1)))
        self.assertEqual(status, expect_status, self.output())

    def output(self):
        return read_bytes(os.path.join(self.root, "px740.out")).decode("latin-1")

    def settings(self):
        return read_bytes(os.path.join(self.config, "PX740", "settings.ini")).decode("latin-1")


class MainWindow(WindowCase):

    def test_pages_language_switch_and_close(self):
        sim = self.pty_sim("--id", "1")
        self.port_map({sim.where: 5})
        self.directory([(1, "Gate", 5, "0.0.0.0", 1001)])
        app = self.start()
        self.assertEqual(app.main_title(), "PX740 V1.0 R0 Terminal Manager")
        self.assertEqual(app.page_captions(),
                         ["Terminal", "Ring Table", "In / Out Schedule", "Record",
                          "Time Schedular", "Program"])
        self.assertTrue(app.showing("SSTab_0"))

        app.select_page(5)
        app.choose("ComboLan", "German")
        self.assertTrue(drv.wait_until(lambda: app.page_captions()[1] == "Klingelzeiten"),
                        app.page_captions())
        self.assertEqual(app.page_captions(),
                         ["Terminal", "Klingelzeiten", "Kommen / Gehen", "Datensätze",
                          "Zeitplaner", "Programm"])
        self.assertEqual(drv.name(app.find("labLanguage")), "Sprache:")
        # The switch shows page 0 again.
        self.assertTrue(drv.wait_until(lambda: app.showing("SSTab_0")))

        app.select_page(5)
        app.choose("ComboLan", "English")
        self.assertTrue(drv.wait_until(lambda: app.page_captions()[1] == "Ring Table"))
        self.assertEqual(drv.name(app.find("labLanguage")), "Language:")

        self.close()
        settings = self.settings()
        self.assertIn("Language=English", settings)
        self.assertIn("OpenType=Close", settings)


class TerminalsPage(WindowCase):
    """Page 0: the directory, connecting by double-click, the device buttons and their dialogs."""

    def connect_gate(self, records=3, *extra):
        self.sim = self.pty_sim("--id", "1", "--records", str(records), *extra)
        self.port_map({self.sim.where: 5})
        self.directory([(1, "Gate", 5, "0.0.0.0", 1001), (2, "Office", 0, "0.0.0.0", 1001)])
        app = self.start()
        app.double_click_item("lstDevice", "001-Gate")
        self.assertTrue(drv.wait_until(lambda: "Firmware Version" in drv.name(
            app.find("labStatus")), 15), drv.name(app.find("labStatus")))
        return app

    def test_edit_the_directory_and_connect(self):
        sim = self.pty_sim("--id", "1", "--records", "3")
        self.port_map({sim.where: 5})
        app = self.start()
        self.assertEqual(app.list_items("lstDevice"), ["000-Default"])
        # Off line: the device buttons wait for a terminal.
        self.assertFalse(app.enabled("cmdPX700_2"))
        app.press(app.find("cmdList_0"))
        self.assertTrue(drv.wait_until(
            lambda: app.list_items("lstDevice") == ["000-Default", "001-Machine-1"]))
        app.select_item("lstDevice", "001-Machine-1")
        name = app.find("txtName")
        self.assertTrue(drv.wait_until(lambda: app.text(name) == "Machine-1"))
        self.assertEqual(drv.name(name), "Name:")  # named by its label
        app.set_text(name, "Gate")
        self.assertTrue(drv.wait_until(
            lambda: app.list_items("lstDevice") == ["000-Default", "001-Gate"]))
        app.set_text(name, "Ga,te")  # a comma would split the directory line: refused
        time.sleep(0.3)
        self.assertEqual(app.list_items("lstDevice"), ["000-Default", "001-Gate"])
        app.choose("cboComm", "COM 5")
        self.assertTrue(drv.wait_until(lambda: drv.name(app.find("cboComm")) == "COM 5"))
        self.assertEqual(app.text(app.find("txtIAddr")), "0.0.0.0")

        app.double_click_item("lstDevice", "001-Gate")
        status = app.find("labStatus")
        self.assertTrue(drv.wait_until(lambda: "Firmware Version" in drv.name(status), 15),
                        drv.name(status))
        self.assertEqual(drv.name(status), "PX740 Firmware Version V1.7")
        self.assertEqual(app.main_title(), "PX740 V1.0 R0 Terminal Manager  001-Gate")
        self.assertTrue(app.enabled("cmdPX700_2"))
        self.assertEqual(drv.name(app.find("labCount")), "00000 / 00003")
        self.assertTrue(sim.received("D01"))
        self.close()
        # The edits reached the directory file at closing.
        self.assertEqual(read_bytes(os.path.join(self.home, "PX740.TXT")),
                         b"1,Gate,,5,0,0.0.0.0,1001\r\n")

    def test_clock_through_the_dialog(self):
        app = self.connect_gate()
        self.assertTrue(self.sim.command("clock 1 20300615120000"))
        app.press(app.find("cmdPX700_2"))
        dialog = app.dialog("frmTime")
        shown = app.text(app.find("DTPDate", within=dialog))
        self.assertEqual(shown, "06 - 15 - 2030")  # the terminal's clock, not the PC's
        app.press(app.find("cmdTime_2", within=dialog))  # "Sync." takes the PC's clock
        self.assertTrue(app.gone("frmTime"))
        frame = self.sim.received("S")
        self.assertTrue(frame, self.sim.lines[-5:])
        sent = time.mktime(time.strptime(frame[1:15], "%Y%m%d%H%M%S"))
        self.assertLess(abs(sent - time.time()), 120, frame)
        # The terminal's clock changed: the dialog now shows today.
        app.press(app.find("cmdPX700_2"))
        dialog = app.dialog("frmTime")
        self.assertEqual(app.text(app.find("DTPDate", within=dialog)),
                         time.strftime("%m - %d - %Y", time.localtime(sent)))
        app.press(app.find("cmdTime_1", within=dialog))
        self.assertTrue(app.gone("frmTime"))
        self.close()

    def test_machine_id_reset_display_and_record_mode(self):
        app = self.connect_gate()
        # Set Mach. #: the terminal takes ID 2 and the directory entries swap their connections.
        app.press(app.find("cmdPX700_0"))
        dialog = app.dialog("frmID")
        self.assertEqual(drv.name(app.find("cmbDevice", within=dialog)), "002-Office")
        app.press(app.find("cmdID_0", within=dialog))
        self.assertTrue(self.sim.received("I02"))
        # The entries swap their contents: the connection and its name now live under ID 2.
        self.assertTrue(drv.wait_until(lambda: app.main_title().endswith("002-Gate"), 15),
                        app.main_title())
        self.assertEqual(app.list_items("lstDevice"), ["000-Default", "001-Office", "002-Gate"])

        # Reset: No sends nothing, Yes resets after the notice.
        self.sim.forget()
        app.press(app.find("cmdPX700_3"))
        question = app.dialog("MsgQuestion")
        app.press_named(question, "No")
        self.assertTrue(app.gone("MsgQuestion"))
        self.assertIsNone(self.sim.received("R", timeout=1))
        app.press(app.find("cmdPX700_3"))
        app.press_named(app.dialog("MsgQuestion"), "Yes")
        app.press_named(app.dialog("MsgBox"), "OK")
        self.assertTrue(self.sim.received("R"))

        # Display mode: the dialog reads register 0 and writes the chosen mode.
        app.press(app.find("cmdPX700_4"))
        dialog = app.dialog("frmMode")
        self.assertTrue(self.sim.received("B00"))
        app.press(app.find("timemode_1", within=dialog))
        app.press(app.find("cmdMode_0", within=dialog))
        self.assertTrue(self.sim.received("C00,01"))

        # Record mode "Schedule": register 66, and the In/Out page opens.
        self.assertFalse(app.tabs(app.tab_list())[2].get_state_set().contains(
            drv.Atspi.StateType.ENABLED) and app.checked("optMode_3"))
        app.press(app.find("optMode_3"))
        self.assertTrue(self.sim.received("C42,03"), (self.sim.lines[-8:], app.enabled("optMode_3"), app.showing("frameModeoptMode")))
        self.assertTrue(drv.wait_until(lambda: app.find("SSTab_2").get_state_set().contains(
            drv.Atspi.StateType.ENABLED)))
        self.close()

    def test_unreachable_entry_and_deleting_the_connected_one(self):
        app = self.connect_gate()
        # An entry on a port that does not exist: error 12, and the program goes off line.
        app.select_item("lstDevice", "002-Office")
        app.choose("cboComm", "COM 9")
        app.double_click_item("lstDevice", "002-Office")
        error = app.dialog("frmErrorMsg")
        self.assertIn("failed to reply", drv.name(app.find("labErrorMsg", within=error)))
        app.press(app.find("CmdErr", within=error))
        self.assertTrue(app.gone("frmErrorMsg"))
        self.assertFalse(app.enabled("cmdPX700_2"))

        # Connected again, then the connected entry is deleted: off line.
        app.double_click_item("lstDevice", "001-Gate")
        self.assertTrue(drv.wait_until(lambda: app.enabled("cmdPX700_2"), 15))
        app.select_item("lstDevice", "001-Gate")
        app.press(app.find("cmdList_1"))
        self.assertTrue(drv.wait_until(lambda: "001-Gate" not in app.list_items("lstDevice")))
        self.assertTrue(drv.wait_until(lambda: not app.enabled("cmdPX700_2")))
        self.close()


class TablePages(WindowCase):
    """Pages 1 and 2: the bell table and the In/Out schedule against the simulator."""

    def connect_gate(self, *extra):
        self.sim = self.pty_sim("--id", "1", *extra)
        self.port_map({self.sim.where: 5})
        self.directory([(1, "Gate", 5, "0.0.0.0", 1001)])
        app = self.start()
        app.double_click_item("lstDevice", "001-Gate")
        self.assertTrue(drv.wait_until(lambda: app.enabled("cmdPX700_2"), 15))
        return app

    def save_through_dialog(self, app, path):
        dialog = app.dialog("dlgFile")
        for node in drv.walk(dialog):
            if drv.role(node) == "text" and drv.name(node).startswith("File name"):
                app.set_text(node, path)
                break
        else:
            raise AssertionError("no file name field")
        for caption in ("Save", "Open"):
            try:
                app.press_named(dialog, caption)
                break
            except AssertionError:
                continue
        self.assertTrue(app.gone("dlgFile"))

    def test_bell_table(self):
        app = self.connect_gate()
        app.select_page(1)
        grid = "fgdRingTab"
        for row, hhmm in ((4, "1200"), (1, "0730"), (8, "1645")):
            app.enter_time(grid, "dtpRingTable", row, hhmm)
        self.sim.forget()
        app.press(app.find("cmdRing_1"))  # Download
        # Slots in time order; the free ones disabled with "00".
        self.assertTrue(self.sim.received("C22,01"))
        self.assertTrue(self.sim.received("C02,0730"))
        self.assertTrue(self.sim.received("C23,01"))
        self.assertTrue(self.sim.received("C03,1200"))
        self.assertTrue(self.sim.received("C24,01"))
        self.assertTrue(self.sim.received("C04,1645"))
        self.assertTrue(self.sim.received("C25,00"))
        self.assertTrue(self.sim.received("C41,00"))  # slot 31
        self.assertTrue(drv.wait_until(lambda: app.enabled("cmdRing_0")))

        app.press(app.find("cmdRing_4"))  # Clear
        self.assertTrue(drv.wait_until(lambda: app.cell_text(grid, 1, 1) == ""))
        app.press(app.find("cmdRing_0"))  # Upload
        self.assertTrue(drv.wait_until(lambda: app.cell_text(grid, 2, 2) == "45", 20))
        self.assertEqual([app.cell_text(grid, r, 1) + app.cell_text(grid, r, 2) for r in range(4)],
                         ["0730", "1200", "1645", "    "])

        # Save and Load round trip.
        path = os.path.join(self.root, "bells.txt")
        app.press(app.find("cmdRing_2"))
        self.save_through_dialog(app, path)
        self.assertTrue(drv.wait_until(lambda: os.path.exists(path)))
        self.assertTrue(read_bytes(path).startswith(b"07,30\r\n12,00\r\n16,45\r\n"))
        app.press(app.find("cmdRing_4"))
        app.press(app.find("cmdRing_3"))
        self.save_through_dialog(app, path)
        self.assertTrue(drv.wait_until(lambda: app.cell_text(grid, 2, 1) == "16"))

        # Disable: every event register "00"; the grid keeps its times.
        self.sim.forget()
        app.press(app.find("cmdRing_5"))
        self.assertTrue(self.sim.received("C22,00"))
        self.assertTrue(self.sim.received("C41,00"))
        self.assertEqual(app.cell_text(grid, 0, 1), "07")

        # Duration: read register 1, write 5 seconds as "05".
        app.press(app.find("cmdRing_6"))
        dialog = app.dialog("frmDuration")
        self.assertTrue(self.sim.received("B01"))
        app.set_text(app.find("txtDura", within=dialog), "5")
        app.press(app.find("CmdDura_0", within=dialog))
        self.assertTrue(self.sim.received("C01,05"))
        self.assertTrue(app.gone("frmDuration"))
        self.close()

    def test_in_out_schedule_and_a_terminal_that_stops_answering(self):
        app = self.connect_gate()
        app.press(app.find("optMode_3"))  # "Schedule" opens page 2
        self.assertTrue(drv.wait_until(lambda: app.find("SSTab_2").get_state_set().contains(
            drv.Atspi.StateType.ENABLED)))
        app.select_page(2)
        grid = "fgdIOSTable"
        app.enter_time(grid, "dtpIOSTable", 0, "1300", " I N")
        app.enter_time(grid, "dtpIOSTable", 1, "0800", " I N")
        app.enter_time(grid, "dtpIOSTable", 2, "1200", " O U T")
        self.sim.forget()
        app.press(app.find("cmdIOSCMD_1"))  # Download
        self.assertTrue(self.sim.received("C64,01"))  # slot 0: 08:00 In
        self.assertTrue(self.sim.received("C44,0800"))
        self.assertTrue(self.sim.received("C65,00"))  # 12:00 Out
        self.assertTrue(self.sim.received("C66,01"))  # 13:00 In
        self.assertTrue(self.sim.received("C67,FF"))  # free
        self.assertTrue(drv.wait_until(lambda: app.enabled("cmdIOSCMD_0")))
        app.press(app.find("cmdIOSCMD_2"))  # Clear
        app.press(app.find("cmdIOSCMD_0"))  # Upload
        self.assertTrue(drv.wait_until(lambda: app.cell_text(grid, 2, 3) == "In", 20))
        self.assertEqual([app.cell_text(grid, r, 1) + app.cell_text(grid, r, 3) for r in range(3)],
                         ["08In", "12Out", "13In"])

        path = os.path.join(self.root, "inout.txt")
        app.press(app.find("cmdIOSCMD_3"))
        self.save_through_dialog(app, path)
        self.assertTrue(drv.wait_until(lambda: os.path.exists(path)))
        self.assertTrue(read_bytes(path).startswith(b"08,00,In\r\n12,00,Out\r\n13,00,In\r\n"))

        # The terminal stops answering during a download: code 1, and off line.
        self.assertTrue(self.sim.command("silent-after 20"))
        app.press(app.find("cmdIOSCMD_1"))
        error = app.dialog("frmErrorMsg", timeout=60)
        self.assertIn("failed", drv.name(app.find("labErrorMsg", within=error)))
        app.press(app.find("CmdErr", within=error))
        self.assertTrue(drv.wait_until(lambda: not app.enabled("cmdPX700_2")))
        self.close()


def generated(unit, i):
    """Record i of a simulated unit, as the simulator makes it: card ID, event, date, time."""
    cid = "%010d" % ((unit * 1000003 + i * 7919) % 10 ** 10)
    minutes = 8 * 60 + i
    when = "%02d:%02d:00" % (minutes // 60 % 24, minutes % 60)
    return cid, str(i % 4), "2026/01/05", when


class RecordsPage(WindowCase):
    """Page 3: records fetched by hand, sorted, saved through an output type and erased."""

    def connect_gate(self, records, *extra):
        self.sim = self.pty_sim("--id", "1", "--records", str(records), *extra)
        self.port_map({self.sim.where: 5})
        self.directory([(1, "Gate", 5, "0.0.0.0", 1001)])
        write_bytes(os.path.join(self.home, "Format.ini"),
                    b"[CSV]\r\nFormat={UID};{CID};{Event}\r\nHeader=id;card;event\r\n"
                    b"Filter=CSV files|*.csv\r\n")
        app = self.start()
        app.double_click_item("lstDevice", "001-Gate")
        self.assertTrue(drv.wait_until(lambda: app.enabled("cmdPX700_2"), 15))
        app.select_page(3)
        return app

    def save_as(self, app, path):
        TablePages.save_through_dialog(self, app, path)

    def test_upload_stop_sort_save_and_erase(self):
        # A line paced at 19200 baud: the upload takes long enough to be stopped.
        app = self.connect_gate(300, "--baud", "19200")
        count = app.find("labCount")
        upload = app.find("cmdRecord_0")
        app.press(upload)  # Upload
        self.assertTrue(drv.wait_until(lambda: drv.name(upload) == "Stop", 10))
        time.sleep(1.0)
        app.click(upload)  # the same button, clicked with the mouse, stops it
        self.assertTrue(drv.wait_until(lambda: drv.name(upload) == "Upload", 30))
        stopped = app.row_count("fgdRecord")
        self.assertLess(stopped, 300)
        app.press(app.find("cmdRecord_0"))  # and the next upload continues after them
        self.assertTrue(drv.wait_until(lambda: drv.name(count) == "00300 / 00300", 90),
                        drv.name(count))
        self.assertEqual(app.row_count("fgdRecord"), 300)
        cid, event, date, when = generated(1, 0)
        self.assertEqual([app.cell_text("fgdRecord", 0, c) for c in range(5)],
                         ["1", cid, event, date, when])

        app.press(app.find("fdgCmd_1"))  # Sort Des. on the record number column, as text
        self.assertTrue(drv.wait_until(lambda: app.cell_text("fgdRecord", 0, 0) == "99"))
        app.press(app.find("fdgCmd_0"))
        self.assertTrue(drv.wait_until(lambda: app.cell_text("fgdRecord", 1, 0) == "10"))

        # Save with "(Default)": every row, card IDs padded to 14 digits; erase: No.
        path = os.path.join(self.root, "all.txt")
        app.press(app.find("cmdRecord_1"))
        self.save_as(app, path)
        app.press_named(app.dialog("MsgQuestion"), "No")
        self.assertTrue(app.gone("MsgQuestion"))
        lines = read_bytes(path).split(b"\r\n")
        self.assertEqual(len(lines), 301)
        self.assertEqual(lines[0], ("001,0000%s,%s,%s,%s" % generated(1, 0)).encode())
        self.assertIsNone(self.sim.received("E", timeout=1))
        self.close()

    def test_save_through_a_type_then_erase_and_the_database_dialog(self):
        app = self.connect_gate(30)
        app.choose("cmbType", "CSV")
        path = os.path.join(self.root, "typed.csv")
        app.press(app.find("cmdRecord_1"))  # Save fetches the records first
        self.save_as(app, path)
        # A punch arrives while the question is open: nothing may be erased.
        question = app.dialog("MsgQuestion")
        self.assertTrue(self.sim.command("add 1 1"))
        app.press_named(question, "Yes")
        app.press_named(app.dialog("MsgBox"), "OK")
        self.assertIsNone(self.sim.received("E\\x0D", timeout=1))
        text = read_bytes(path)
        # The card-ID length (14) applies before the type's template.
        self.assertTrue(text.startswith(b"id;card;event\r\n001;0000%s;0\r\n"
                                        % generated(1, 0)[0].encode()), text[:80])
        self.assertEqual(text.count(b"\r\n"), 31)

        # Saved again with the new record: now the erase goes through and the grid empties.
        path2 = os.path.join(self.root, "typed2.csv")
        app.press(app.find("cmdRecord_1"))
        self.save_as(app, path2)
        app.press_named(app.dialog("MsgQuestion"), "Yes")
        self.assertTrue(self.sim.received("E\\x0D"))
        self.assertTrue(drv.wait_until(lambda: app.row_count("fgdRecord") == 0))

        # The database dialog: initialise asks with the count and sends "E".
        self.assertTrue(self.sim.command("add 1 5"))
        app.press(app.find("CmdData"))
        dialog = app.dialog("frmData")
        app.press(app.find("optData_0", within=dialog))
        app.press(app.find("CmdData_0", within=dialog))
        question = app.dialog("MsgQuestion")
        self.assertIn("5", " ".join(drv.name(n) for n in drv.walk(question)))
        app.press_named(question, "Yes")
        self.assertTrue(self.sim.received("E\\x0D"))
        self.assertTrue(app.gone("frmData"))
        self.close()


    def test_archive_view_lookup_and_export(self):
        # Punches of today, so that the view's default range (this month) holds them.
        today = time.strftime("%Y/%m/%d")
        records = os.path.join(self.root, "today.txt")
        write_bytes(records, "".join("%010d,%d,%s,08:%02d:00\r\n" % (4711000 + i, i % 4, today, i)
                                     for i in range(12)).encode())
        app = self.connect_gate(0, "--records-file", records)
        app.press(app.find("cmdRecord_0"))  # a manual upload archives what it takes
        self.assertTrue(drv.wait_until(lambda: drv.name(app.find("labCount")) == "00012 / 00012",
                                       30))
        app.press(app.find("cmdOpenArchive"))
        view = app.dialog("frmArchive")
        show = app.find("cmdArchive_0", within=view)

        def rows_shown(n):
            app.press(show)
            return drv.wait_until(lambda: app.row_count("fgdArchive") == n, 2)

        self.assertTrue(drv.wait_until(lambda: rows_shown(12), 20))
        self.assertEqual(app.cell_text("fgdArchive", 0, 0), "001 Gate")
        self.assertEqual(app.cell_text("fgdArchive", 0, 2), "0004711000")
        card = app.find("txtArchiveCard", within=view)
        app.set_text(card, "4711005")
        self.assertTrue(rows_shown(1))
        self.assertEqual(app.cell_text("fgdArchive", 0, 1), "6")
        app.set_text(card, "")
        self.assertTrue(rows_shown(12))
        app.choose("cmbArchiveType", "CSV")
        path = os.path.join(self.root, "again.csv")
        app.press(app.find("cmdArchive_1", within=view))
        TablePages.save_through_dialog(self, app, path)
        self.assertTrue(drv.wait_until(lambda: os.path.exists(path)))
        text = read_bytes(path)
        # The lines a scheduled run writes: the type's template alone, no card-ID padding first.
        self.assertTrue(text.startswith(b"id;card;event\r\n001;0004711000;0\r\n"), text[:60])
        self.assertEqual(text.count(b"\r\n"), 13)
        app.press(app.find("cmdArchive_2", within=view))  # Close
        self.assertTrue(drv.wait_until(lambda: not app.showing("fgdArchive")))
        self.close()


class SchedulerPage(WindowCase):
    """Page 4: unattended runs started and stopped from the window, with mail."""

    def start_smtp(self):
        outdir = os.path.join(self.root, "mail")
        os.makedirs(outdir)
        with socket.socket() as probe:  # a free port on loopback
            probe.bind(("127.0.0.1", 0))
            free = probe.getsockname()[1]
        proc = subprocess.Popen(["/usr/bin/python3", os.path.join(TESTING, "smtp_sink.py"),
                                 "127.0.0.1", str(free), outdir, "--lifetime", "300"],
                                stdout=subprocess.PIPE)
        self.procs.append(proc)
        ready = proc.stdout.readline().decode().split()
        self.assertEqual(ready[0], "READY")
        return outdir, int(ready[2])

    def test_interval_run_with_mail_then_stop(self):
        gate = self.pty_sim("--id", "1", "--records", "5")
        office = self.pty_sim("--id", "2", "--records", "3")
        self.port_map({gate.where: 5, office.where: 6})
        self.directory([(1, "Gate", 5, "0.0.0.0", 1001), (2, "Office", 6, "0.0.0.0", 1001)])
        mail, port = self.start_smtp()
        write_bytes(os.path.join(self.config, "PX740", "settings.ini"), (
            "[Mail]\r\nSmtpUrl=smtp://127.0.0.1:%d\r\nFrom=px740@example.org\r\n"
            "[SaveOptions]\r\nOptMailTo=TRUE\r\ntxtMailTo=office@example.org\r\n"
            "MailSubject=Punches {Date,'YYYY'}\r\n" % port).encode())
        app = self.start()
        app.double_click_item("lstDevice", "001-Gate")  # the user's own terminal
        self.assertTrue(drv.wait_until(lambda: app.enabled("cmdPX700_2"), 15))

        app.select_page(4)
        app.press(app.find("cmdStart"))
        status = app.find("txtTStatus")
        self.assertTrue(drv.wait_until(lambda: "mailed the file OK!" in app.text(status), 60),
                        app.text(status)[-600:])
        self.assertEqual(app.text(status).count("save data OK!"), 2)
        self.assertFalse(app.enabled("SSTab_0"))  # locked while started
        self.assertFalse(app.showing("fraSettings"))
        output = [n for n in os.listdir(os.path.join(self.home, "Records"))
                  if n.endswith(".TXT")]
        self.assertEqual(len(output), 1, output)
        lines = read_bytes(os.path.join(self.home, "Records", output[0])).split(b"\r\n")
        self.assertEqual(len([l for l in lines if l]), 8)
        messages = [n for n in os.listdir(mail) if n.endswith(".eml")]
        self.assertEqual(len(messages), 1)
        eml = read_bytes(os.path.join(mail, messages[0]))
        self.assertIn(("Subject: Punches %s" % time.strftime("%Y")).encode(), eml)

        # Closing is refused while the scheduler is started.
        refusal = self.refused_close(app)
        self.assertIn("scheduler is running", drv.name(app.find("labMsg", within=refusal)))
        app.press(app.find("cmdButton", within=refusal))
        self.dismiss_late_refusals(app)
        self.assertIsNone(self.proc.poll())

        app.press(app.find("cmdStart"))  # Stop
        self.assertTrue(drv.wait_until(lambda: "User stop Time scheduler" in app.text(status), 30))
        self.assertTrue(drv.wait_until(lambda: drv.name(app.find("cmdStart")) == "Start"))
        self.assertTrue(app.enabled("SSTab_0"))
        # The stop sequence opened the user's terminal again.
        self.assertTrue(drv.wait_until(lambda: app.main_title().endswith("001-Gate"), 15))
        self.assertTrue(drv.wait_until(lambda: app.enabled("cmdPX700_2"), 15))
        self.close()

    def test_start_minimised_with_the_scheduler_running(self):
        sim = self.pty_sim("--id", "1", "--records", "2")
        self.port_map({sim.where: 5})
        self.directory([(1, "Gate", 5, "0.0.0.0", 1001)])
        app = self.start(["/TS:INTERVAL", "/S"])
        # Without a tray host the window minimises normally: it asks the window manager to
        # show it iconified.
        self.assertTrue(drv.wait_until(lambda: drv.asked_iconic(self.proc.pid, "Terminal"), 10))
        status = app.find("txtTStatus")
        self.assertTrue(drv.wait_until(lambda: "save data OK!" in app.text(status), 60))
        self.assertEqual(drv.name(app.find("cmdStart")), "Stop")
        # SIGTERM stops the scheduler and closes the program with its saves.
        self.proc.terminate()
        self.assertEqual(self.proc.wait(timeout=30), 0)
        self.assertIn("OpenType=Close", self.settings())


class InputRules(WindowCase):
    """The fields' rules on every path: a field left by Tab, Enter, a page switch or closing the
    window, and text put in without key events through the accessibility interface, as
    dictation and assistive tools do."""

    def gate_entry(self, port=2000):
        self.directory([(1, "Gate", 0, "10.1.1.20", port)])

    def mirror(self, line):
        """The entry's copy in the settings store reaches this line."""
        return drv.wait_until(lambda: ("ID1=" + line) in self.settings(), 5)

    def erase_by_keys(self, app, control):
        """Clicks into a field and erases its text with the keyboard."""
        node = app.find(control)
        drv.focus_window(self.proc.pid, "Terminal Manager")
        app.click(node)
        self.assertTrue(drv.wait_until(lambda: node.get_state_set().contains(
            drv.Atspi.StateType.FOCUSED), 5), control)
        drv.press_key("End")
        for _ in range(len(app.text(node))):
            drv.press_key("BackSpace")
        self.assertTrue(drv.wait_until(lambda: app.text(node) == "", 5), app.text(node))
        return node

    def test_leave_rules_of_the_port_and_the_card_id_length(self):
        self.gate_entry()
        write_bytes(os.path.join(self.config, "PX740", "settings.ini"),
                    b"[RECORDS]\r\nIDLEN=8\r\n")
        app = self.start()
        app.select_item("lstDevice", "001-Gate")
        port = app.find("txtiPort")
        self.assertTrue(drv.wait_until(lambda: app.text(port) == "2000"), app.text(port))

        # Left blank with Tab: the default port, on screen and in the entry's copy.
        self.erase_by_keys(app, "txtiPort")
        drv.press_key("Tab")
        self.assertTrue(drv.wait_until(lambda: app.text(port) == "1001", 5), app.text(port))
        self.assertTrue(self.mirror("1,Gate,,0,19200,10.1.1.20,1001"), self.settings())
        # Left blank with Enter.
        self.erase_by_keys(app, "txtiPort")
        drv.type_text("7")
        drv.press_key("BackSpace")
        drv.press_key("Return")
        self.assertTrue(drv.wait_until(lambda: app.text(port) == "1001", 5), app.text(port))
        # Above the largest port: the largest port.
        app.set_text(port, "99999")
        self.assertTrue(drv.wait_until(lambda: app.text(port) == "65535", 5), app.text(port))
        drv.press_key("Tab")
        self.assertTrue(self.mirror("1,Gate,,0,19200,10.1.1.20,65535"), self.settings())

        # The card-ID length cleared falls back to 14, left by Tab or by a page switch.
        app.select_page(4)
        digital = app.find("txtDigital2")
        self.assertEqual(app.text(digital), "8")
        self.erase_by_keys(app, "txtDigital2")
        drv.press_key("Tab")
        self.assertTrue(drv.wait_until(lambda: app.text(digital) == "14", 5), app.text(digital))
        self.erase_by_keys(app, "txtDigital2")
        drv.type_text("5")
        self.assertTrue(drv.wait_until(lambda: app.text(digital) == "5", 5), app.text(digital))
        drv.press_key("BackSpace")
        app.select_page(0)
        self.assertTrue(drv.wait_until(lambda: app.text(digital) == "14", 5), app.text(digital))

        # The window closed while the port field is blank: the entry keeps a usable port.
        self.erase_by_keys(app, "txtiPort")
        self.close()
        self.assertEqual(read_bytes(os.path.join(self.home, "PX740.TXT")),
                         b"1,Gate,,0,19200,10.1.1.20,1001\r\n")
        self.assertIn("IDLEN=14\r\n", self.settings())

    def test_text_set_without_key_events(self):
        self.gate_entry()
        app = self.start()
        app.select_item("lstDevice", "001-Gate")
        port = app.find("txtiPort")
        self.assertTrue(drv.wait_until(lambda: app.text(port) == "2000"), app.text(port))
        app.set_text(port, "8a0b")
        self.assertTrue(drv.wait_until(lambda: app.text(port) == "80", 5), app.text(port))
        self.assertTrue(self.mirror("1,Gate,,0,19200,10.1.1.20,80"), self.settings())
        app.set_text(port, "99999")
        self.assertTrue(drv.wait_until(lambda: app.text(port) == "65535", 5), app.text(port))
        # A name cut at a comma is the name kept.
        app.set_text(app.find("txtName"), "Main, gate")
        self.assertTrue(drv.wait_until(
            lambda: app.list_items("lstDevice") == ["000-Default", "001-Main gate"], 5),
            app.list_items("lstDevice"))

        app.select_page(4)
        app.press(app.find("OptName_0"))
        fixed = app.find("txtFixName")
        self.assertTrue(drv.wait_until(lambda: app.enabled("txtFixName")))
        app.set_text(fixed, "Att:Rec?.txt")
        self.assertTrue(drv.wait_until(lambda: app.text(fixed) == "AttRec.txt", 5),
                        app.text(fixed))
        app.press(app.find("chkMailTo"))
        self.assertTrue(drv.wait_until(lambda: app.enabled("txtMailTo")))
        mail_to = app.find("txtMailTo")
        app.set_text(mail_to, "office@example.org\r\nBcc: all@example.org\x07")
        self.assertTrue(drv.wait_until(
            lambda: app.text(mail_to) == "office@example.orgBcc: all@example.org", 5),
            repr(app.text(mail_to)))
        subject = app.find("txtSubject")
        app.set_text(subject, "Punches\r\n\x07{Date,'YYYY'}")
        self.assertTrue(drv.wait_until(
            lambda: app.text(subject) == "Punches{Date,'YYYY'}", 5), repr(app.text(subject)))
        self.close()
        settings = self.settings()
        for line in ("FixName=AttRec.txt\r\n",
                     "txtMailTo=office@example.orgBcc: all@example.org\r\n",
                     "MailSubject=Punches{Date,'YYYY'}\r\n"):
            self.assertIn(line, settings)
        self.assertEqual(read_bytes(os.path.join(self.home, "PX740.TXT")),
                         b"1,Main gate,,0,19200,10.1.1.20,65535\r\n")


class WindowFaults(WindowCase):
    """The main window as assistive technology meets it: a named frame in every start mode, the
    monitor's header, a sort after a sort, Start held during a table transfer, and every control
    named in both languages."""

    CAPTION = "PX740 V1.0 R0 Terminal Manager"
    # Roles of the controls a person works with: each must carry a name.
    NAMED_ROLES = {"push button", "check box", "radio button", "text", "password text",
                   "combo box", "spin button", "table", "list", "progress bar", "page tab"}

    def gate(self, *extra):
        self.sim = self.pty_sim("--id", "1", *extra)
        self.port_map({self.sim.where: 5})
        self.directory([(1, "Gate", 5, "0.0.0.0", 1001)])

    def connect(self, app):
        app.double_click_item("lstDevice", "001-Gate")
        self.assertTrue(drv.wait_until(lambda: app.enabled("cmdPX700_2"), 15))

    def assert_named_frame(self, app):
        window = app.main_window()
        self.assertTrue(drv.wait_until(lambda: drv.role(window) == "frame", 5), drv.role(window))
        self.assertTrue(drv.wait_until(lambda: drv.name(window) == self.CAPTION, 5),
                        repr(drv.name(window)))

    def unnamed(self, app):
        """The controls below the main window that assistive technology finds without a name."""
        return sorted({drv.describe(n) for n in drv.walk(app.main_window())
                       if drv.describe(n) and drv.role(n) in self.NAMED_ROLES
                       and not drv.name(n).strip()})

    def test_main_window_is_a_named_frame_in_every_start_mode(self):
        self.gate("--records", "2")
        app = self.start()
        self.assert_named_frame(app)
        app.select_page(5)
        app.choose("ComboLan", "German")
        self.assertTrue(drv.wait_until(lambda: app.page_captions()[1] == "Klingelzeiten"))
        self.assert_named_frame(app)
        self.close()

        app = self.start(["/S"])
        self.assert_named_frame(app)
        self.close()

        # Started minimised with the scheduler running: still a window with its title.
        app = self.start(["/TS:INTERVAL", "/S"])
        self.assertTrue(drv.wait_until(lambda: drv.asked_iconic(self.proc.pid, "Terminal"), 10))
        self.assert_named_frame(app)
        self.proc.terminate()
        self.assertEqual(self.proc.wait(timeout=30), 0)

    def test_monitor_switch_shows_the_header(self):
        app = self.start(["/MONITOR"])
        pane = app.find("txtMonitor")
        self.assertTrue(app.showing("txtMonitor"))
        self.assertTrue(drv.wait_until(
            lambda: app.text(pane).startswith(self.CAPTION.replace(" V", "-Monitor V", 1)), 5),
            repr(app.text(pane)))
        self.close()

    def test_second_sort_keeps_the_selected_column(self):
        self.gate("--records", "15")
        app = self.start()
        self.connect(app)
        app.select_page(3)
        app.press(app.find("cmdRecord_0"))
        count = app.find("labCount")
        self.assertTrue(drv.wait_until(lambda: drv.name(count) == "00015 / 00015", 30),
                        drv.name(count))
        cards = [generated(1, i)[0] for i in range(15)]
        app.click(app.cell("fgdRecord", 3, 1))  # a card ID cell
        app.press(app.find("fdgCmd_1"))  # Sort Des.
        self.assertTrue(drv.wait_until(
            lambda: app.column_texts("fgdRecord", 1, 15) == sorted(cards, reverse=True), 5),
            app.column_texts("fgdRecord", 1, 15))
        app.press(app.find("fdgCmd_0"))  # Sort Asc.: the same column
        self.assertTrue(drv.wait_until(
            lambda: app.column_texts("fgdRecord", 1, 15) == sorted(cards), 5),
            app.column_texts("fgdRecord", 1, 15))
        self.close()

    def test_start_and_language_wait_while_a_table_transfer_holds_the_link(self):
        self.gate()
        app = self.start()
        self.connect(app)
        self.assertTrue(app.enabled("cmdStart"))
        self.assertTrue(self.sim.command("delay 150"))  # 32 slots take about five seconds
        app.select_page(1)
        self.sim.forget()

        def frame_seen(text):
            return any(x.startswith("RX \\x02" + text) for x in self.sim.lines)
        app.press(app.find("cmdRing_1"))  # Download
        self.assertTrue(drv.wait_until(lambda: frame_seen("C22,00"), 10))  # the first slot
        app.select_page(4)
        self.assertFalse(app.enabled("cmdStart"))
        self.assertFalse(app.enabled("ComboLan"))
        self.assertTrue(drv.wait_until(lambda: frame_seen("C41,00"), 30))  # the last slot
        self.assertTrue(drv.wait_until(lambda: app.enabled("cmdStart"), 10))
        self.assertTrue(app.enabled("ComboLan"))
        # Nothing but the transfer talked to the terminal meanwhile: no poll of a run.
        self.assertFalse(frame_seen("D"), self.sim.lines[-5:])
        self.close()

    def test_every_control_is_named_on_every_page_and_in_both_languages(self):
        self.gate()
        app = self.start()
        self.connect(app)
        app.press(app.find("optMode_3"))  # "Schedule" opens page 2 too
        self.assertTrue(drv.wait_until(lambda: app.find("SSTab_2").get_state_set().contains(
            drv.Atspi.StateType.ENABLED)))
        # The floating editors are named too: the bell grid's time picker, the time table's
        # up-down control.
        app.select_page(1)
        app.click(app.cell("fgdRingTab", 1, 1))
        self.assertTrue(drv.wait_until(lambda: app.showing("dtpRingTable_time")))
        app.select_page(4)
        app.press(app.find("optTimeMode_1"))
        app.click(app.cell("fgdTsTable", 1, 2))
        self.assertTrue(drv.wait_until(lambda: app.showing("udTsTable")))
        updown = app.find("udTsTable")
        self.assertTrue(drv.wait_until(lambda: drv.name(updown) == "Minute", 5),
                        repr(drv.name(updown)))
        self.assertEqual(self.unnamed(app), [])
        self.assertEqual(drv.name(app.find("lstDevice")), "Terminals:")
        self.assertEqual(drv.name(app.find("fgdRingTab")), "Enter desired ring time:")

        app.select_page(5)
        app.choose("ComboLan", "German")
        self.assertTrue(drv.wait_until(lambda: app.page_captions()[1] == "Klingelzeiten"))
        self.assertEqual(self.unnamed(app), [])
        # Names given beside a label follow the language like the captions do.
        self.assertEqual(drv.name(app.find("txtMailTo")), "Mail an")
        self.assertEqual(drv.name(app.find("txtFixName")), "Fester Name")
        self.assertEqual(drv.name(app.find("fgdRecord")), "Datensätze")
        self.assertEqual(drv.name(app.find("fgdRingTab")), "Gewünschte Klingelzeit eingeben:")
        self.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--px740", required=True)
    parser.add_argument("--sim", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
