"""The scripts checked without their shell: the clink Lua script (run by Lua with a stand-in
for clink's line buffer), and the PowerShell script where no pwsh can run it (parsed by
tree-sitter's PowerShell grammar; test_powershell.py runs it in a real pwsh). Both must call
quendrel with --output stdout and the line so far as the query, passed in QUENDREL_QUERY."""
import os
import re
import shutil
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SHELL_DIR = os.path.join(ROOT, "src", "shell")
GRAMMAR = os.path.join(ROOT, "build", "tools", "powershell-grammar", "node_modules")

# clink's line buffer and binding table, its os.setenv, and io.popen answering with a canned
# pick and noting the command and the QUENDREL_QUERY its child would see; prints what the
# script did. Loaded twice, as a second load of the script would be.
LUA_HARNESS = r"""
local bindings = {}
rl = { setbinding = function(key, binding, keymap) bindings[#bindings + 1] = key .. " " .. binding .. " " .. keymap end }
local answer = ...
local environment = { QUENDREL_QUERY = nil }
os.getenv = function(name) return environment[name] end
os.setenv = function(name, value) environment[name] = value; return true end
local ran = {}
io.popen = function(command, mode)
  ran[#ran + 1] = command .. " <" .. tostring(environment.QUENDREL_QUERY) .. ">"
  return { read = function() return answer end, close = function() return answer ~= "" end }
end
dofile(SCRIPT)
dofile(SCRIPT)
local function buffer(text)
  local b = { text = text, dinged = false }
  function b:getbuffer() return self.text end
  function b:getlength() return #self.text end
  function b:remove(from, to) assert(from == 0 and to == -1); self.text = "" end
  function b:insert(t) self.text = self.text .. t end
  function b:beginundogroup() end
  function b:endundogroup() end
  function b:refreshline() end
  function b:ding() self.dinged = true end
  return b
end
local typed = buffer('git st "x" ""y"" %PATH% 100% Jos\195\169 \230\151\165')
quendrel_search(typed)
local empty = buffer("")
quendrel_search(empty)
print("bindings=" .. #bindings .. " " .. bindings[1])
print("ran_typed=" .. ran[1])
print("ran_empty=" .. ran[2])
print("line=" .. typed.text)
print("empty=" .. empty.text)
print("after=" .. tostring(environment.QUENDREL_QUERY))
"""


def run_lua(tmp_path, answer):
    lua = shutil.which("lua5.4") or shutil.which("lua")
    if lua is None:
        pytest.skip("lua is not installed (scripts/setup installs lua5.4)")
    harness = tmp_path / "harness.lua"
    harness.write_text('SCRIPT = %r\n' % os.path.join(SHELL_DIR, "quendrel.lua") + LUA_HARNESS)
    result = subprocess.run([lua, str(harness), answer], capture_output=True, encoding="utf-8")
    assert result.returncode == 0, result.stderr
    return dict(line.split("=", 1) for line in result.stdout.splitlines())


def test_clink_script_compiles():
    luac = shutil.which("luac") or shutil.which("luac5.4")
    if luac is None:
        pytest.skip("luac is not installed (scripts/setup installs lua5.4)")
    result = subprocess.run([luac, "-p", os.path.join(SHELL_DIR, "quendrel.lua")], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def test_clink_script_puts_the_pick_on_the_line(tmp_path):
    out = run_lua(tmp_path, "git status\r\n")
    assert out["bindings"] == '2 "\\C-r" "luafunc:quendrel_search" emacs'
    # The line reaches quendrel through the environment, byte for byte: no cmd.exe expansion
    # of %PATH%, no splitting at doubled quotes; the variable is put back afterwards.
    assert out["ran_typed"] == 'quendrel --output stdout --query-from-env <git st "x" ""y"" %PATH% 100% José 日>'
    assert out["ran_empty"] == "quendrel --output stdout --query-from-env <>"
    assert out["after"] == "nil"
    assert out["line"] == "git status"
    assert out["empty"] == "git status"


def test_clink_script_leaves_the_line_without_a_pick(tmp_path):
    out = run_lua(tmp_path, "")
    assert out["line"] == 'git st "x" ""y"" %PATH% 100% José 日'
    assert out["empty"] == ""


def test_powershell_script_parses_and_calls_quendrel_for_the_line(tmp_path):
    node = shutil.which("node")
    if node is None or not os.path.isdir(os.path.join(GRAMMAR, "tree-sitter-powershell")):
        pytest.skip("no PowerShell grammar (scripts/setup fetches tree-sitter-powershell with npm)")
    script = os.path.join(SHELL_DIR, "quendrel.ps1")
    checker = os.path.join(ROOT, "tests", "e2e", "support", "parse_powershell.mjs")
    result = subprocess.run([node, checker, GRAMMAR, script], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    # The parse check itself fails on a broken script.
    broken = open(script).read().replace("} finally {", "} finally ")
    (tmp_path / "broken.ps1").write_text(broken)
    assert subprocess.run([node, checker, GRAMMAR, str(tmp_path / "broken.ps1")], capture_output=True).returncode == 1

    text = open(script).read()
    assert "Set-PSReadLineKeyHandler -Chord 'Ctrl+r'" in text
    assert text.count("Set-PSReadLineKeyHandler") == 1
    # The line travels in QUENDREL_QUERY, which is put back afterwards.
    assert "$env:QUENDREL_QUERY = $line" in text
    assert "& quendrel --output stdout --query-from-env" in text
    assert "$env:QUENDREL_QUERY = $saved" in text
    assert re.search(r"::Replace\(0, \$line\.Length, \$text\)", text)
    assert "AcceptLine" not in text  # the pick is never run


@pytest.mark.parametrize("shell, check", [("bash", ["bash", "-n"]), ("zsh", ["zsh", "-n"]),
                                          ("fish", ["fish", "--no-execute"])])
def test_posix_scripts_parse(shell, check):
    if shutil.which(check[0]) is None:
        pytest.skip("%s is not installed" % check[0])
    result = subprocess.run(check + [os.path.join(SHELL_DIR, "quendrel." + shell)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
