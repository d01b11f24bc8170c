"""What a result means stands in one source: a sentence changed in the
library's outcome table, in a scratch build of the library alone, shows in
the command line, in the web agent's JSON, in the Python package and in the
C# class of the main build, none of which keeps a copy.

The programs come from the environment: NORVIK_SOURCE (the source tree),
NORVIK_CLI, NORVIK_AGENT, NORVIK_ENCODER_SIM, NORVIK_READER_LIBRARY (the
main build's library, for the control). The scratch build goes through
ccache where there is one."""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "agent"))
import agent_harness  # noqa: E402

SENTENCE = "no wristband on the encoder"
PLANTED = "PLANTED nothing lies on the antenna"
ORIGIN = "http://desk.test"
TABLE = os.path.join("reader", "outcome", "outcomes.cpp")
LIBRARY_OFF = ["-DNORVIK_BUILD_TESTS=OFF", "-DNORVIK_BUILD_SIM=OFF", "-DNORVIK_BUILD_TOOLS=OFF",
               "-DNORVIK_BUILD_CLI=OFF", "-DNORVIK_BUILD_AGENT=OFF"]


def scratch_library(folder):
    """The library built from a copy of the sources with the planted sentence."""
    source = os.path.join(folder, "source")
    shutil.copytree(os.environ["NORVIK_SOURCE"], source,
                    ignore=shutil.ignore_patterns(".git", "build*", "__pycache__"))
    table = os.path.join(source, TABLE)
    with open(table) as file:
        text = file.read()
    assert f'"{SENTENCE}"' in text, f"{TABLE} no longer holds the sentence {SENTENCE!r}"
    with open(table, "w") as file:
        file.write(text.replace(f'"{SENTENCE}"', f'"{PLANTED}"'))
    build = os.path.join(folder, "build")
    environment = dict(os.environ, CCACHE_BASEDIR=source, CCACHE_NOHASHDIR="true")
    if shutil.which("ccache"):
        environment.update(CMAKE_C_COMPILER_LAUNCHER="ccache", CMAKE_CXX_COMPILER_LAUNCHER="ccache")
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja", *LIBRARY_OFF], check=True,
                   stdout=subprocess.DEVNULL, env=environment)
    subprocess.run(["cmake", "--build", build, "--target", "NorvikReader"], check=True, stdout=subprocess.DEVNULL,
                   env=environment)
    return os.path.join(build, "reader", "libNorvikReader.so.1")


def cli_message(library, environment):
    run = subprocess.run([os.environ["NORVIK_CLI"], "--json", "read"], capture_output=True, text=True, timeout=60,
                         env=dict(environment, LD_LIBRARY_PATH=os.path.dirname(library)))
    return agent_harness.json.loads(run.stdout)["message"]


def python_message(library, environment):
    program = textwrap.dedent("""
        import norvik
        try:
            norvik.Encoder().read()
        except norvik.NoWristbandError as error:
            print(error.message)
    """)
    run = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=60,
                         env=dict(environment, NORVIK_READER_LIBRARY=library,
                                  PYTHONPATH=os.path.join(os.environ["NORVIK_SOURCE"], "python")))
    return run.stdout.strip() + run.stderr


def csharp_message(library, environment, folder):
    source = os.environ["NORVIK_SOURCE"]
    assembly = os.path.join(folder, "Norvik.dll")
    subprocess.run(["mcs", "-warnaserror", "-target:library", "-out:" + assembly,
                    os.path.join(source, "hosts", "NorvikReader.cs")], check=True, timeout=120)
    with open(assembly + ".config", "w") as file:
        file.write(f'<configuration><dllmap dll="NorvikReader_Pub.dll" target="{library}" /></configuration>\n')
    program = os.path.join(folder, "Read.cs")
    with open(program, "w") as file:
        file.write(textwrap.dedent("""
            using Norvik;
            static class Read
            {
                static void Main()
                {
                    try { new NorvikReader().Read(); }
                    catch (NorvikException error) { System.Console.WriteLine(error.Sentence); }
                }
            }
        """))
    executable = os.path.join(folder, "Read.exe")
    subprocess.run(["mcs", "-warnaserror", "-r:" + assembly, "-out:" + executable, program], check=True, timeout=120)
    run = subprocess.run(["mono", executable], capture_output=True, text=True, timeout=60, env=environment)
    return run.stdout.strip() + run.stderr


def main():
    folder = tempfile.mkdtemp(prefix="norvik-outcome-")
    rig = None
    try:
        library = scratch_library(folder)
        os.environ["LD_LIBRARY_PATH"] = os.path.dirname(library)  # the agent's, through the rig
        rig = agent_harness.Rig(origins=[ORIGIN])
        rig.sim.command("remove")  # nothing on the encoder: the card login is refused with status 1
        environment = rig.environment
        said = {
            "the command line": cli_message(library, environment),
            "the agent": rig.request("POST", "/v1/read",
                                     headers={"Authorization": "Bearer " + rig.agent.token, "Origin": ORIGIN})[2]["message"],
            "Python": python_message(library, environment),
            "C#": csharp_message(library, environment, folder),
        }
        control = cli_message(os.environ["NORVIK_READER_LIBRARY"], environment)
        failures = [f"{layer}: {text!r}" for layer, text in said.items() if not text.startswith(PLANTED)]
        if not control.startswith(SENTENCE):
            failures.append(f"the main build's library: {control!r}")
        for failure in failures:
            print("not from the library's table:", failure)
        print("the planted sentence reached every layer" if not failures else f"{len(failures)} layer(s) differ")
        return 1 if failures else 0
    finally:
        if rig is not None:
            rig.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
